#pragma once

// The guards of the served API: the write guard over the write routes, and the checks of the
// Host and Origin headers that keep web pages of other sites (DNS rebinding, cross-site posts)
// away from a server on this machine.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/server/startup/server_state.hpp"
#include "plumewise/framework/api/local_request_checks.hpp"
#include "plumewise/framework/api/request.hpp"

namespace plumewise::server::routing {

/// The write guard, as a route layer over the write routes. A read-only state answers every
/// request 403 with the envelope FORBIDDEN "write operations disabled; start server with
/// --enable-write" without calling the route. A writable one also refuses (403 FORBIDDEN) a
/// request whose Origin header is present but is neither the request's own origin nor one of
/// `allowed_origins`.
framework::api::Layer write_guard_layer(std::shared_ptr<const startup::ServerState> state,
                                        std::vector<std::string> allowed_origins);

/// The framework's test, which the MCP server shares.
using framework::api::is_direct_host;

/// Answers 403 with the envelope FORBIDDEN "Host header not allowed" unless is_direct_host holds
/// for the request's Host.
framework::api::Layer host_guard_layer();

}  // namespace plumewise::server::routing
