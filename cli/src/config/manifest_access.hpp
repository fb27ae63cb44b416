#pragma once

// Finding and loading `skill-project.toml` for the command line's configuration.

#include <filesystem>
#include <optional>

#include "plumewise/core/manifest/project_manifest.hpp"

namespace plumewise::cli {

/// The path of the nearest `skill-project.toml` at or above `start` (any kind of entry counts);
/// none when no folder up to the top of the path holds one.
std::optional<std::filesystem::path> find_project_manifest_upwards(const std::filesystem::path& start);

/// The manifest at `path`. Throws core::manifest::ManifestError: NotFound, Io or Parse.
core::manifest::ProjectManifest load_project_manifest(const std::filesystem::path& path);

/// The skills directory of the project around `start`: its `skills_directory`, taken as is when
/// absolute, else below the manifest's folder. Throws CliError Config with what is missing.
std::filesystem::path discover_project_skills_directory(const std::filesystem::path& start);

}  // namespace plumewise::cli
