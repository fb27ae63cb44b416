#pragma once

// The `bundles` and `overrides` tables of a project's skill-project.toml: the bundles the project
// installs and its personal overrides of their members. The manifest record does not hold them.

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace plumewise::core::bundles {

struct BundleDependency {
    std::string version;
    std::string artifact;

    friend bool operator==(const BundleDependency&, const BundleDependency&) = default;
};

struct BundleOverrideDeclaration {
    std::string origin;

    friend bool operator==(const BundleOverrideDeclaration&, const BundleOverrideDeclaration&) = default;
};

struct BundleDeclarations {
    std::map<std::string, BundleDependency> bundles;                ///< by bundle id
    std::map<std::string, BundleOverrideDeclaration> overrides;     ///< by skill id

    friend bool operator==(const BundleDeclarations&, const BundleDeclarations&) = default;
};

/// Reads the two tables from the whole text of a skill-project.toml; other tables are skipped.
/// Throws a TOML read error, also "'{key}' is not a valid skill id: {reason}" for a key of
/// either table that is no skill id.
BundleDeclarations deserialize_bundle_declarations(std::string_view text);

/// The two tables as TOML text: a section per bundle (`version`, `artifact`) and per override
/// (`origin`), in key order. Throws a TOML write error.
std::string serialize_bundle_declarations(const BundleDeclarations& declarations);

/// Rewrites the two tables of the manifest at `manifest_path` to hold exactly `bundles` and
/// `overrides` (an empty map removes its table); every other key, comment and blank line keeps its
/// text. The file is replaced atomically or left as it was. Throws ServiceError: Io, or Config
/// "Failed to edit skill-project.toml bundle declarations: ...", "Failed to serialize bundle
/// declarations: ...", "Failed to edit bundle declarations: ...", "Failed to serialize
/// overrides: ..." or "Failed to edit overrides: ...".
void edit_bundle_declarations(const std::filesystem::path& manifest_path,
                              const std::map<std::string, BundleDependency>& bundles,
                              const std::map<std::string, BundleOverrideDeclaration>& overrides);

}  // namespace plumewise::core::bundles
