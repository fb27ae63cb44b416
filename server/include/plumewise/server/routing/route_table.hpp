#pragma once

// The state-changing operations, one static table: the HTTP server registers its write routes
// from it behind the write guard, and the MCP server derives its write tools from the command
// paths. Beside it, the read routes the server registers itself.

#include <memory>
#include <span>
#include <string_view>

#include "plumewise/framework/api/request.hpp"

namespace plumewise::server::startup {
struct ServerState;
}  // namespace plumewise::server::startup

namespace plumewise::server::routing {

/// Makes a route's handler for one method, bound to the server's state.
using RouteBuild = framework::api::Handler (*)(const std::shared_ptr<const startup::ServerState>& state);

struct WriteRoute {
    std::string_view method;  ///< "POST", "PUT" or "DELETE"
    std::string_view path;    ///< under /api/v1
    RouteBuild build;
};

struct WriteOperation {
    std::string_view id;
    std::span<const WriteRoute> routes;               ///< may be empty
    std::span<const std::string_view> command_path;  ///< empty for the manifest-only operations
};

/// The 34 operations in their fixed order, which is also the order their routes are registered.
std::span<const WriteOperation> write_operations();

struct ReadRoute {
    std::string_view method;
    std::string_view path;  ///< under /api/v1
    RouteBuild build;
};

/// The read routes in registration order. POST /search and POST /resolve are among them: their
/// body is a query.
std::span<const ReadRoute> read_routes();

}  // namespace plumewise::server::routing
