#pragma once

// Searches over the skills installed in the service's skills folder: by keyword through the
// metadata service, or by meaning through the embedding provider and the skill index. Nothing
// is printed or written, and the service is left as it was.

#include <cstddef>
#include <string_view>
#include <vector>

#include "plumewise/core/search/search_result.hpp"

namespace plumewise::core::service {
class PlumewiseService;
}

namespace plumewise::core::search {

/// The first `limit` keyword matches (the text search gives at most 10) that are registered,
/// best first, each with similarity 1.0. Throws SearchError Validation "Text search failed:
/// {error}" or "Lookup failed: {error}".
std::vector<SearchResultItem> search_local_keyword(const service::PlumewiseService& service, std::string_view query,
                                                   std::size_t limit);

/// The `limit` indexed skills most similar to the query, best first. Throws SearchError: Config
/// "Vector index service not available" or "Embedding provider required but not configured for
/// this service"; Validation "Failed to generate query embedding: {error}" or "Vector search
/// failed: {error}".
std::vector<SearchResultItem> search_local_semantic(const service::PlumewiseService& service, std::string_view query,
                                                    std::size_t limit);

/// Disabled: the keyword search. Required: the semantic search. Auto: the semantic search, and
/// the keyword search instead only when the semantic one fails for lack of configuration.
std::vector<SearchResultItem> search_local(const service::PlumewiseService& service, std::string_view query,
                                           std::size_t limit, EmbeddingMode mode);

}  // namespace plumewise::core::search
