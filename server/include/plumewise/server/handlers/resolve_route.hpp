#pragma once

// POST /resolve: the installed skills that fit a prompt, with their paths and their SKILL.md
// text or preview, for a caller that loads skill context.

#include <memory>

#include "plumewise/server/startup/server_state.hpp"
#include "plumewise/core/search/context_resolver.hpp"
#include "plumewise/framework/api/request.hpp"

namespace plumewise::server::handlers {

/// The ResolveContextResponse for `request`: the index's ranking when it can be had, else the
/// registered skills with score 1.0, through the resolver's one selection. Throws HttpApiError:
/// 400 Validation "RESOLVE_EMPTY_PROMPT: prompt cannot be empty" (prompt) or "RESOLVE_LIMIT_ZERO:
/// limit must be greater than 0" (limit), checked in that order; 500 with the listing's error.
nlohmann::ordered_json resolve_context_http(const startup::ServerState& state, const core::search::ResolveContextRequest& request);

/// POST /resolve with its JSON body; `limit` and `scope` are required members.
framework::api::Handler resolve_route(const std::shared_ptr<const startup::ServerState>& state);

}  // namespace plumewise::server::handlers
