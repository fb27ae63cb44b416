#pragma once

// The project around the current directory as the command line reads it: the nearest
// `skill-project.toml` at or above it and its `[tool.plumewise]` settings with their environment
// overrides. Everything is read afresh on every call. Failures are CliError Config.

#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

#include "plumewise/core/manifest/project_manifest.hpp"

namespace plumewise::cli::config {

struct LoadedManifest {
    std::shared_ptr<const core::manifest::ProjectManifest> manifest;  ///< never null
    std::filesystem::path path;
};

/// The current directory; CliError Config "Failed to get current directory: {reason}".
std::filesystem::path current_directory();
/// The same for a caller that words the failure itself: an empty path with `error` set.
std::filesystem::path current_directory(std::error_code& error);

/// The nearest manifest at or above the current directory, loaded; none when there is none. A
/// manifest beside a SKILL.md is not refused here.
std::optional<LoadedManifest> load_project_manifest_cwd();

/// The project's `[tool.plumewise]` table; none without a project or a table. When it has an
/// `embedding` table, a set OPENAI_BASE_URL and PLUMEWISE_EMBEDDING_MODEL replace its base URL
/// and model, even when empty, and a relative `index_path` is taken from the manifest's folder.
std::optional<core::manifest::PlumewiseToolConfig> load_project_tool_config();

/// The project's `auto_reindex`; true without settings and when they cannot be read.
bool auto_reindex_enabled();

}  // namespace plumewise::cli::config
