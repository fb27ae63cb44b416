#pragma once

// POST /reindex and POST /reindex/{id}: both rebuild the skill index of the whole skills folder
// with the service's embedding provider and index; the id and the body's members change nothing.

#include <memory>

#include "plumewise/server/startup/server_state.hpp"
#include "plumewise/framework/api/request.hpp"

namespace plumewise::server::handlers {

/// The ReindexOutcomeResponse {"reindexed","count","reason"} of a full run. Throws the
/// HttpApiError of the run's core::ServiceError, and 500 "SERVICE_ERROR" with the command line's
/// line when the endpoint failed skills.
nlohmann::ordered_json reindex_http(const startup::ServerState& state);

/// Either route: the body must be a JSON object with optional `skillIds` (a list of texts) and
/// `force` (a boolean).
framework::api::Handler reindex_route(const std::shared_ptr<const startup::ServerState>& state);

}  // namespace plumewise::server::handlers
