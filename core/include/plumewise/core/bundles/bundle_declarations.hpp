#pragma once

// The `bundles` and `overrides` tables of a project's skill-project.toml: the bundles the project
// installs and its personal overrides of their members. The manifest record does not hold them.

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
/// Throws toml::TomlReadError.
BundleDeclarations deserialize_bundle_declarations(std::string_view text);

}  // namespace plumewise::core::bundles
