#pragma once

// Packing a project's installed skills into a bundle archive named after the bundle's id and
// version: identity from `[metadata]` with every dependency a required member, or a project
// file that is itself a bundle manifest, packed as it stands.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace plumewise::core::bundles {

struct BundleBuildContext {
    std::filesystem::path project_dir;  ///< the folder of the project's skill-project.toml
    std::filesystem::path skills_dir;   ///< one sub-folder per installed skill
};

struct BuiltBundle {
    std::string id;
    std::string version;
    std::filesystem::path archive_path;
    std::string release_digest;  ///< current form, 64 lower-case hex digits

    friend bool operator==(const BuiltBundle&, const BuiltBundle&) = default;
};

/// The text when present and not empty; else ServiceError Validation "Bundle build requires
/// [metadata]." followed by `field`.
std::string require_bundle_metadata(const std::optional<std::string>& value, std::string_view field);

/// Builds `{id}-{version}.zip` in `output_dir` (created when missing) and touches nothing else:
/// the project's files stay as they are. Throws ServiceError: Io, Validation and Config with the
/// messages of the manifest, member resolution and archive writing; an earlier archive of the
/// same name stays intact when the build fails.
BuiltBundle build_bundle(const BundleBuildContext& context, const std::filesystem::path& output_dir);

}  // namespace plumewise::core::bundles
