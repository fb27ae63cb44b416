#pragma once

// Turning what a user typed as the source of a skill into an Origin: a skill identifier becomes a
// repository origin on the first configured repository that knows it, a URL a git or ZIP-URL
// origin, anything else a local one.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/core/model/origin.hpp"
#include "plumewise/core/repository_definition/repository_definition.hpp"

namespace plumewise::core::repository {
class RepositoryManager;
}

namespace plumewise::core::origin_infer {

/// Every configured repository in the order the identifier lookup walks them: the default
/// repository first, then by ascending priority, then by name.
std::vector<repository::RepositoryDefinition> repository_search_order(const repository::RepositoryManager& manager);

enum class CachedIndexAnswer { Found, Absent, Unavailable };

/// Whether the repository's cached index lists the skill; an unreadable index logs "unreadable
/// cached index for repository '{repo}': {error}" and, like a missing one, is Unavailable.
CachedIndexAnswer find_in_cached_index(const std::filesystem::path& cache_root, std::string_view repo,
                                       std::string_view skill_id);

/// The origin of `source` (trimmed). With `explicit_repo`, an identifier is taken from that
/// repository unlooked; otherwise the repositories are walked in order and the first whose cached
/// index lists it, or has none to tell, is chosen (a miss refreshes the index unless `offline`).
/// Throws ServiceError: InvalidOperation "Origin ref cannot be empty", "Invalid version constraint:
/// {error}" and the tree URL errors; Config when no repository is configured or none knows the id.
model::Origin infer_origin(std::string_view source, const std::optional<std::string>& explicit_repo,
                    const repository::RepositoryManager* repositories, const std::filesystem::path& cache_root, bool offline);

}  // namespace plumewise::core::origin_infer
