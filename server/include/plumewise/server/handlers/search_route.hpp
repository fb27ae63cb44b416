#pragma once

// POST /search: the installed skills that match a query, by embedding similarity through the
// skill index or, failing the settings for it, by a keyword test on name and description.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "plumewise/server/startup/server_state.hpp"
#include "plumewise/framework/api/request.hpp"

namespace plumewise::server::handlers {

struct SearchRequest {
    std::string query;
    std::optional<std::int32_t> limit;  ///< none: 10
    std::optional<bool> semantic;       ///< none: semantic
};

/// The SearchResponse {"skills","count","query"} for `request`. Throws HttpApiError: 400
/// Validation (query of 1-1000 characters, limit 1-50, each failed field with one empty text),
/// 503 "OPENAI_API_KEY environment variable is required for semantic search" or "Failed to
/// generate query embedding: {error}", 500 "Vector search failed: {error}" or "Failed to list
/// skills: {error}".
nlohmann::ordered_json search_skills_http(const startup::ServerState& state, const SearchRequest& request);

/// POST /search with its JSON body.
framework::api::Handler search_route(const std::shared_ptr<const startup::ServerState>& state);

}  // namespace plumewise::server::handlers
