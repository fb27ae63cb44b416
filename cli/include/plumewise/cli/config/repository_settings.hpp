#pragma once

// The repositories a command may resolve skills from: the user's `repositories.toml` and the
// project's `[tool.plumewise]` entries, read afresh on every call. Failures are CliError Config.

#include <vector>

#include "plumewise/core/manifest/repository_entry.hpp"

namespace plumewise::cli {

using core::manifest::RepositoryDefinition;

/// The project's definitions without those the user also names, then the user's.
std::vector<RepositoryDefinition> load_repository_definitions();

/// The user's definitions in file order; empty when there is no file.
std::vector<RepositoryDefinition> load_global_repositories();

/// The project's `[tool.plumewise]` entries in manifest order; empty without a project or entries.
std::vector<RepositoryDefinition> load_project_manifest_for_repos();

}  // namespace plumewise::cli
