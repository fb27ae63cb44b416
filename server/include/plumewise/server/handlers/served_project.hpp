#pragma once

// The guard of every handler bound to the served project.

#include "plumewise/server/startup/server_state.hpp"

namespace plumewise::server::handlers {

/// Passes for a served project. Throws HttpApiError 400: "This endpoint requires a served project
/// and is unavailable in global scope" for the global scope, "This endpoint requires a configured
/// served project" otherwise.
void require_served_project(startup::ServedScope scope);

}  // namespace plumewise::server::handlers
