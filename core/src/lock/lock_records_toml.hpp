#pragma once

// The TOML forms of the records that both lock files share: the resolved facts, the origin
// sub-table and the identifier lists.

#include <string>
#include <vector>

#include "plumewise/core/lock/project_lock.hpp"
#include "plumewise/core/lock/resolved.hpp"
#include "plumewise/core/model/origin.hpp"
#include "plumewise/core/toml/node.hpp"
#include "plumewise/core/toml/value.hpp"

namespace plumewise::core::lock_toml {

lock::ProjectLockMetadata read_metadata(const toml::Node& node);
/// `version`, then `plumewise_version` when present.
toml::Table write_metadata(const lock::ProjectLockMetadata& metadata);

lock::Resolved read_resolved(const toml::Node& node);
/// `version`, then `commit_hash` and `checksum` when present.
toml::Table write_resolved(const lock::Resolved& resolved);

/// The `origin` key of an entry.
model::Origin read_origin(const toml::Node& node);
/// The origin as the entry's `origin` sub-table (its ref as a further sub-table).
void write_origin(toml::Table& entry, const model::Origin& origin);

/// A list of identifiers or names.
inline std::vector<std::string> read_strings(const toml::Node& node) {
    return toml::read_as<std::vector<std::string>>(node);
}

}  // namespace plumewise::core::lock_toml
