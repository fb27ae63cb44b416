#pragma once

// The search of the configured repositories' catalogues. A repository that fails is recorded
// and the others are still asked, unless the caller named that one repository.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/core/search/search_result.hpp"

namespace plumewise::core::service {
class PlumewiseService;
}

namespace plumewise::core::search {

/// "plumewise skill add {id}@{version} --repository {repository}"
std::string install_command(std::string_view id, std::string_view version, std::string_view repository);

/// "{repository}: {message}" of every failure, joined with "; ".
std::string joined_failures(const std::vector<RepositorySearchFailure>& failures);

/// Asks `repository`, or every repository by ascending priority, one after another; sorts the
/// items by repository and then name (byte order, stable) and keeps the first `limit`. Throws
/// SearchError: Config "No repositories configured. Add one with 'plumewise repo add'." or
/// "Repository '{name}' not found"; Repository "Failed to load client for '{name}': {error}" or
/// "Search on '{name}' failed: {error}" for the named repository; Repository "All requested
/// repositories failed: {name}: {message}; ..." when no repository answered.
RemoteSearchOutcome search_remote_catalogs(const service::PlumewiseService& service, std::string_view query,
                                           const std::optional<std::string>& repository, std::size_t limit);

}  // namespace plumewise::core::search
