#pragma once

// GET /registry/skills/{id}/versions: which versions of one skill the served project's
// marketplace and local sources offer, and from which source, newest first.

#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "plumewise/server/startup/server_state.hpp"
#include "plumewise/core/sources/marketplace_listing.hpp"
#include "plumewise/framework/api/request.hpp"

namespace plumewise::server::handlers {

/// {"id","versions":[{"version","repo"}...]}: every offer of exactly `id`, highest semantic
/// version first, texts that are not versions last, equal ones by source priority; a listing
/// without a version offers "1.0.0". When the sources cannot be made or any one cannot be listed,
/// the list is empty and a warning is logged, even if other sources offer the skill. Throws
/// HttpApiError 500 only when a composed manifest cannot be loaded.
nlohmann::ordered_json skill_versions_http(const startup::ServerState& state, const std::string& id,
                                           const core::sources::ListingFetchOptions& listing = {});

framework::api::Handler skill_versions_route(const std::shared_ptr<const startup::ServerState>& state);

}  // namespace plumewise::server::handlers
