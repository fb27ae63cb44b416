#pragma once

#include <memory>

#include "plumewise/server/startup/server_state.hpp"
#include "plumewise/framework/api/request.hpp"

namespace plumewise::server::routing {

/// A route layer that brings the service's registry up to date with the served project before
/// the route runs, so that what another process changed shows without a restart: the registry is
/// rescanned when the lock, the manifest or the skills folder's listing changed since the last
/// look. Without a hot-reload component the registry stays as it was loaded.
framework::api::Layer fresh_registry_layer(std::shared_ptr<const startup::ServerState> state);

}  // namespace plumewise::server::routing
