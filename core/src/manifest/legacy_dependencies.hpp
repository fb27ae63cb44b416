#pragma once

// The dependency form written before dependencies carried an `origin` table: a `source` key with
// flat keys beside it. Loading still accepts it and converts it in memory.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <toml++/toml.h>

#include "plumewise/core/manifest/project_manifest.hpp"

namespace plumewise::core::manifest {

enum class LegacySource { Git, Local, ZipUrl, Source };

struct LegacyInlineDependency {
    LegacySource source = LegacySource::Git;
    std::optional<std::vector<std::string>> groups;
    bool editable = false;
    std::optional<std::string> url;
    std::optional<std::string> branch;
    std::optional<std::string> path;
    std::optional<std::string> name;
    std::optional<std::string> skill;
    std::optional<std::string> zip_url;
    std::optional<std::string> version;
};

/// A version text or the inline table.
using LegacyDependencySpec = std::variant<std::string, LegacyInlineDependency>;

/// Throws a TOML read error, "data did not match any variant of untagged enum
/// LegacyDependencySpec" when the value is neither shape.
LegacyDependencySpec read_legacy_dependency_spec(const toml::Node& node);
LegacyInlineDependency read_legacy_inline_dependency(const toml::Node& node);

/// The current form of one entry. Throws a manifest parse error for a missing required key or an
/// unparseable version constraint.
DependencySpec convert_legacy_dependency(const std::string& id, const LegacyDependencySpec& legacy);

/// The whole document read in the legacy shape (`metadata`, `dependencies`, `tool`; other keys
/// ignored) and converted, with `schema_version` "2"; none when it does not read in that shape.
/// Throws a manifest parse error when an entry cannot be converted.
std::optional<ProjectManifest> read_legacy_manifest(const ::toml::table& document);

}  // namespace plumewise::core::manifest
