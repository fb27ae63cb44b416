/*
 * Takes a start request and a set of callbacks and brings the server up to a bound socket. The
 * service comes first, then the state around it, the API around the state and the HTTP server
 * around the API handler, so a failure at one step leaves the later ones undone. Errors in the
 * CORS settings, the API build and the bind become ServerStartError, a bad address becomes
 * InvalidListenAddress.
 */
#include "plumewise/server/routing/server_start.hpp"

#include <utility>

#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/logging/logging.hpp"
#include "plumewise/core/manifest/manifest_discovery.hpp"
#include "plumewise/server/routing/served_api.hpp"
#include "plumewise/server/startup/cors_settings.hpp"
#include "plumewise/server/startup/server_state.hpp"

namespace plumewise::server::routing {

namespace {

constexpr std::string_view kServeLog = "plumewise::server";

std::shared_ptr<core::service::PlumewiseService> start_service(const ServerStartRequest& request,
                                                               const ServerStartSteps& steps) {
    // Held in an optional so that emplace can later put the result of with_project_root in its
    // place without an assignment.
    std::optional<core::service::PlumewiseService> service(core::service::PlumewiseService::create(steps.service_config()));
    service->initialize();
    steps.configure_service(*service);
    // Served from where it starts, --global or not; without a project the service keeps its root.
    if (request.start_folder) {
        // Discovery finishes before the service is moved from, so if it throws, *service is still
        // whole. A Config error counts as no project and the start goes on; another kind ends it.
        try {
            const core::manifest::DiscoveredProject project = core::manifest::discover_project_manifest(*request.start_folder);
            service.emplace(std::move(*service).with_project_root(project.project_root));
        } catch (const core::ServiceError& error) {
            if (error.kind() != core::ServiceError::Kind::Config) throw;
        }
    }
    return std::make_shared<core::service::PlumewiseService>(std::move(*service));
}

startup::ListenAddress listen_address(const ServerStartRequest& request) {
    try {
        return startup::form_listen_address(request.host, request.port);
    } catch (const core::ServiceError& error) {
        // A type of its own lets the caller tell a bad host from a start that failed for another
        // reason.
        throw InvalidListenAddress(error.detail());
    }
}

framework::api::BuiltApi served_api(const std::shared_ptr<const startup::ServerState>& state,
                                    const ServerStartRequest& request, const ServerStartSteps& steps) {
    const std::optional<core::manifest::HttpServerConfigToml> settings = steps.server_settings();
    framework::api::CorsPolicy cors;
    try {
        // Entries that the policy drops are reported through steps.warn and the start goes on; an
        // invalid section throws and ends it.
        cors = startup::cors_policy_from_config(settings, steps.warn);
    } catch (const core::ServiceError& error) {
        throw ServerStartError(std::string("Server error: ") + error.detail());
    }
    try {
        return build_served_api(state, cors, request.app_version);
    } catch (const framework::api::ApiError& error) {
        throw ServerStartError(std::string("Server error: ") + error.what());
    }
}

// The address as shown ("127.0.0.1:8080", "[::1]:8080"), with the port actually bound.
std::string bind_or_refuse(framework::api::HttpServer& server, const startup::ListenAddress& address) {
    try {
        const int port = server.bind(address.ip, address.port);
        return startup::form_listen_address(address.ip, static_cast<std::uint16_t>(port)).text;
    } catch (const std::runtime_error& error) {
        throw ServerStartError("Server error: cannot listen on " + address.text + ": " + error.what() + "; pass another --port");
    }
}

}  // namespace

StartedServer start_server(const ServerStartRequest& request, const ServerStartSteps& steps) {
    core::logging::info(kServeLog, "Starting Plumewise HTTP server on {}:{} (write endpoints {})", request.host,
                        request.port, request.writable ? "enabled" : "disabled");
    steps.announce();
    std::shared_ptr<core::service::PlumewiseService> service = start_service(request, steps);
    // The host is parsed here, once the service runs but before state, API and socket exist, so a
    // bad one fails before anything is bound.
    StartedServer started{.api = {}, .interrupt = nullptr, .server = nullptr, .address = listen_address(request), .listening = {}};
    // Const from here on, because the layers and handlers share this one object across requests.
    auto state = std::make_shared<const startup::ServerState>(startup::build_server_state(std::move(service), request.writable));
    started.api = served_api(state, request, steps);

    started.interrupt = std::make_unique<framework::api::InterruptSignal>();
    started.server = std::make_unique<framework::api::HttpServer>(started.api.handler);
    // address keeps the port that was asked for, listening the one that was bound; they differ
    // when the request named port 0.
    started.listening = bind_or_refuse(*started.server, started.address);
    core::logging::info(kServeLog, "Starting Plumewise HTTP server on {}", started.listening);
    return started;
}

}  // namespace plumewise::server::routing
