#pragma once

// The routers of `server serve` and their layout: the API under /api/v1 (read routes, and the
// write routes behind the write guard), the registry-index files under /index, the console as
// the fallback, the framework's probes, and the Host guard over all of it.

#include <memory>
#include <string>
#include <vector>

#include "plumewise/server/startup/server_state.hpp"
#include "plumewise/framework/api/api_router_builder.hpp"
#include "plumewise/framework/api/cors.hpp"
#include "plumewise/framework/api/router.hpp"

namespace plumewise::server::routing {

/// The API router, relative to /api/v1: the write routes of the write-operation table behind the
/// write guard (which lets writes through only from the request's own origin or one of
/// `allowed_origins`), merged with the read routes, under request instrumentation and, outside
/// it, gzip/deflate compression.
framework::api::Router build_api_router(const std::shared_ptr<const startup::ServerState>& state,
                                        const std::vector<std::string>& allowed_origins);

/// The whole layout, version "v1" as the default, reporting `app_version` on /healthz. Throws
/// framework::api::ApiError (not for these fixed registrations).
framework::api::BuiltApi build_served_api(const std::shared_ptr<const startup::ServerState>& state,
                                          const framework::api::CorsPolicy& cors, const std::string& app_version);

}  // namespace plumewise::server::routing
