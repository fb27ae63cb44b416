#pragma once

// Where the project around a folder keeps its files: the one look-up every command and route that
// works on a project starts from.

#include <filesystem>
#include <optional>
#include <string_view>

#include "plumewise/core/manifest/manifest_discovery.hpp"

namespace plumewise::core::manifest {

struct ProjectLocation {
    std::filesystem::path root;  ///< the manifest's folder, "." when its path has none
    ManifestLocation manifest;
    std::filesystem::path lock_path;  ///< skills.lock beside the manifest

    friend bool operator==(const ProjectLocation&, const ProjectLocation&) = default;
};

/// The project of the nearest `skill-project.toml` at or above `start`, none when there is none.
std::optional<ProjectLocation> find_project(const std::filesystem::path& start);

/// The same, required: throws ServiceError Config `not_found` when there is none. A few commands
/// name the case in words of their own.
ProjectLocation locate_project(const std::filesystem::path& start,
                               std::string_view not_found = kProjectManifestNotFoundMessage);

}  // namespace plumewise::core::manifest
