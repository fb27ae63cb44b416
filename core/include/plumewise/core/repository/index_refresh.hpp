#pragma once

// Rewriting a repository's cached index from what its client lists now.

#include <cstddef>
#include <filesystem>
#include <string>

#include "plumewise/core/model/origin.hpp"
#include "plumewise/core/repository/repository_manager.hpp"

namespace plumewise::core::repository {

/// The ref a git marketplace reads its catalogue at: its branch, else its tag, else the default
/// branch.
model::GitRef marketplace_git_ref(const manifest::GitMarketplaceConnection& git);

/// What a cached index records as its writer: the kind and connection of the repository, user
/// information hidden.
std::string repository_index_source(const RepositoryDefinition& definition);

/// Records, for a git marketplace, the commit its branch, tag or default branch names now (in
/// git-resolutions.json under the cache root), then rewrites `index/{name}.json` whole from the
/// repository's listing as it is now (never one the manager's client kept in memory): one
/// entry per listed skill, skills and versions in byte order, versions without repeats; returns
/// the number of entries, one per distinct skill identifier.
/// Throws ServiceError Custom "Repository '{name}' not found", "failed to resolve current ref
/// for '{name}': {error}", "failed to connect to repository '{name}': {error}", "failed to list
/// skills for '{name}': {error}", or the file errors; the previous index stays on failure.
std::size_t resolve_current_ref(const RepositoryManager& manager, const std::filesystem::path& cache_root,
                                const std::string& name);

}  // namespace plumewise::core::repository
