#pragma once

// The TOML forms of an origin, shared by the lock files and the manifest: a table tagged by its
// key `type` on input; on output `type` first, then the variant's keys, with a default ref, an
// absent subdir or version and a false `editable` left out.

#include "plumewise/core/model/origin.hpp"
#include "plumewise/core/toml/node.hpp"
#include "plumewise/core/toml/value.hpp"

namespace plumewise::core::model {

/// Reads the value of an `origin` key. The tag is a name ("git", "local", "zip-url",
/// "repository") or the variant index 0 to 3; keys the variant does not know are skipped.
/// Throws a TOML read error with the reader's texts ("internally tagged enum Origin", ...).
Origin read_origin(const toml::Node& node);

// The keys of one variant once the tag is known (the `type` key itself is not looked at).
GitOrigin read_git_origin(const toml::TableNode& table);
LocalOrigin read_local_origin(const toml::TableNode& table);
ZipUrlOrigin read_zip_url_origin(const toml::TableNode& table);
RepositoryOrigin read_repository_origin(const toml::TableNode& table);

/// A ref: the string "default", or a table with one key `branch`, `tag` or `commit` holding the
/// name (`default` holding an empty table is the default ref too). A commit must be a full id.
GitRef read_git_ref(const toml::Node& node);

/// A string holding a full commit id (`is_full_commit_id`); any other text fails as an invalid
/// value, so that no reader hands git or the content cache a commit it cannot trust.
std::string read_commit_id(const toml::Node& node);

/// The sub-table form: the table to set under `origin` in a containing section; a non-default
/// ref becomes its nested `ref` table. Throws a TOML write error for a path that is not UTF-8.
toml::Table origin_table(const Origin& origin);
/// The inline form: the same keys as one inline table value, `{ type = "git", url = "..." }`.
toml::Value origin_inline(const Origin& origin);
/// A non-default ref as a one-key table (`{ branch = "main" }` when inline).
toml::Table git_ref_table(const GitRef& ref);

}  // namespace plumewise::core::model
