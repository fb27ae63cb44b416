#pragma once

// Writing the configured repositories back to the file they came from: the user's
// `repositories.toml` or a project's `skill-project.toml`.

#include <filesystem>
#include <string>
#include <vector>

#include "plumewise/core/manifest/repository_entry.hpp"
#include "plumewise/core/repository/repository_manager.hpp"

namespace plumewise::core::repository {

/// The `repositories.toml` text of the definitions in the given order. Throws ServiceError
/// Custom "Failed to serialize repositories config: {error}".
std::string render_repositories_config(const std::vector<RepositoryDefinition>& definitions);

/// Writes the definitions, in the given order, as `repositories.toml` at `path` (atomically,
/// parent folders created). Throws ServiceError.
void serialize_repositories_config(const std::filesystem::path& path, const std::vector<RepositoryDefinition>& definitions);

/// Whether the user's `repositories.toml` is at `path`, links followed.
bool user_repositories_file_exists(const std::filesystem::path& path);

/// The definitions of the user's `repositories.toml` at `path` to edit, in file order; a missing
/// file is written empty first. Throws ServiceError (Custom "Failed to parse repositories config:
/// {error}" among them, Io when the file cannot be read).
std::vector<RepositoryDefinition> load_user_repositories_to_edit(const std::filesystem::path& path);

/// Saves the manager's definitions to its configuration path: into the `repositories` list of
/// `[tool.plumewise]` when the file is named exactly "skill-project.toml" (everything else in
/// the manifest kept) under the project's writer lease, else as `repositories.toml` ordered by
/// priority. Throws ServiceError, the lease's busy or interrupted refusal among them.
void save_repositories_to_manifest(const RepositoryManager& manager);

/// Throws ServiceError Custom "Repository '{name}' already exists"; the existing one stays.
void add_repository_entry(RepositoryManager& manager, const std::string& name, RepositoryDefinition definition);

/// Throws ServiceError Custom "Repository '{name}' not found". Drops the cached client only when
/// the cache is free at once; the removal never waits for a reader.
void remove_repository_entry(RepositoryManager& manager, const std::string& name);

}  // namespace plumewise::core::repository
