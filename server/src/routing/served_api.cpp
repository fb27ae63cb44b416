/*
 * Assembles the HTTP surface from small routers and wraps it in layers. The routes of the two
 * tables become version v1, the registry index is mounted under /index, and the console is the
 * fallback for the rest. A request meets the host guard first, because that is put around the
 * finished handler; the write guard and the project rescan sit further in, on the separate
 * routers. One server state is shared by them all.
 */
#include "plumewise/server/routing/served_api.hpp"

#include "routing/registry_freshness.hpp"
#include "plumewise/server/console/console_assets.hpp"
#include "plumewise/server/console/console_framing.hpp"
#include "plumewise/server/handlers/registry_index_routes.hpp"
#include "plumewise/server/routing/request_guards.hpp"
#include "plumewise/server/handlers/status_routes.hpp"
#include "plumewise/server/routing/route_table.hpp"
#include "plumewise/core/logging/logging.hpp"
#include "plumewise/framework/api/compression.hpp"
#include "plumewise/framework/api/trace_layer.hpp"

namespace plumewise::server::routing {

namespace {

using framework::api::Router;

constexpr std::string_view kRequestLogTarget = "plumewise_core::http::request";

Router write_router(const std::shared_ptr<const startup::ServerState>& state, const std::vector<std::string>& allowed_origins) {
    Router router;
    for (const WriteOperation& operation : write_operations()) {
        for (const WriteRoute& route : operation.routes) router.route(route.method, route.path, route.build(state));
    }
    // A write plans against the project as it is now; a refused one needs no look at it.
    router.route_layer(fresh_registry_layer(state));
    // The layer added later runs outside the earlier one, so the guard decides before the rescan.
    // With the two calls swapped, a refused write would still cause a look at the project files.
    router.route_layer(write_guard_layer(state, allowed_origins));
    return router;
}

Router read_router(const std::shared_ptr<const startup::ServerState>& state) {
    Router router;
    for (const ReadRoute& route : read_routes()) router.route(route.method, route.path, route.build(state));
    router.route_layer(fresh_registry_layer(state));
    return router;
}

// The registry-index files, GET /{*skill_id} under /index, and the listing again below them: an
// http-registry client asks for both under its one index URL (no index file lies that deep).
Router registry_index_router(const std::shared_ptr<const startup::ServerState>& state) {
    // Paths here are relative to the mount, so the listing answers at
    // /index/api/v1/registry/index/skills. No freshness layer is attached, so a request to this
    // router does not start a rescan.
    Router router;
    router.route("GET", "/api/v1/registry/index/skills", handlers::registry_index_skills_route(state));
    router.route("GET", "/{*skill_id}", handlers::registry_index_file_route(state));
    return router;
}

// The dashboard and the console assets; anything else answers an empty 404.
Router console_router(const std::shared_ptr<const startup::ServerState>& state) {
    Router router;
    router.route("GET", "/dashboard", handlers::dashboard_route(state));
    // At this point /dashboard is the one route registered; the four asset paths follow, and the
    // policy layer is added after all five.
    router.route_layer(fresh_registry_layer(state));
    for (std::string_view path : {"/", "/index.html", "/app.js", "/styles.css"}) {
        router.route("GET", path, console::serve_console_asset());
    }
    router.route_layer(console::console_policy_layer());
    return router;
}

}  // namespace

Router build_api_router(const std::shared_ptr<const startup::ServerState>& state, const std::vector<std::string>& allowed_origins) {
    Router merged;
    merged.merge(read_router(state));
    merged.merge(write_router(state, allowed_origins));
    // Trace and compression go on the merged router, so one call covers read and write routes
    // alike. The index and console routers do not get them here.
    merged.layer(framework::api::http_trace_layer(std::string(kRequestLogTarget)));
    merged.layer(framework::api::compression_layer());
    return merged;
}

framework::api::BuiltApi build_served_api(const std::shared_ptr<const startup::ServerState>& state,
                                          const framework::api::CorsPolicy& cors, const std::string& app_version) {
    framework::api::ApiRouterBuilder builder;
    // The write guard is given the origin list of the CORS policy, so both work from the same
    // entries.
    builder.version("v1", build_api_router(state, cors.allowed_origins));
    builder.default_version("v1");
    builder.mount("/index", registry_index_router(state).into_handler());
    builder.cors(framework::api::cors_layer(cors));
    core::logging::info("plumewise_core::http::server", "Serving UI at /");
    builder.fallback(console_router(state).into_handler());
    builder.app_version(app_version);
    framework::api::BuiltApi built = std::move(builder).build();
    // Wrapped after build(), outside versions, mount, CORS and fallback, so a request with a
    // refused Host is turned away before any of them sees it.
    built.handler = host_guard_layer()(std::move(built.handler));
    return built;
}

}  // namespace plumewise::server::routing
