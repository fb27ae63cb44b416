#pragma once

// The start of `server serve` up to a bound socket: the core service served from where it starts,
// the listen address, the server state, the assembled API and the bind. The caller prints and
// serves; what it reads of its own settings it hands over as steps, called where the start needs
// them, so that their messages come in the order the start makes them.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "plumewise/core/manifest/settings.hpp"
#include "plumewise/core/service/plumewise_service.hpp"
#include "plumewise/framework/api/api_router_builder.hpp"
#include "plumewise/framework/api/http_server.hpp"
#include "plumewise/framework/api/shutdown_signal.hpp"
#include "plumewise/server/startup/listen_address.hpp"

namespace plumewise::server::routing {

/// The caller's part of the start, each called once in this order.
struct ServerStartSteps {
    std::function<void()> announce;                                           ///< after the start is logged
    std::function<core::service::ServiceConfig()> service_config;             ///< before the service is made
    std::function<void(core::service::PlumewiseService&)> configure_service;  ///< once it is initialised
    std::function<std::optional<core::manifest::HttpServerConfigToml>()> server_settings;  ///< for CORS
    std::function<void(const std::string&)> warn;                             ///< each CORS warning
};

struct ServerStartRequest {
    std::string host;
    std::uint16_t port = 0;
    bool writable = false;
    std::optional<std::filesystem::path> start_folder;  ///< where the project is looked for; none: no project
    std::string app_version;
};

/// A server bound and ready to serve; the interrupt watch stands from before the bind.
struct StartedServer {
    framework::api::BuiltApi api;
    std::unique_ptr<framework::api::InterruptSignal> interrupt;
    std::unique_ptr<framework::api::HttpServer> server;
    startup::ListenAddress address;
    std::string listening;  ///< the address as shown, with the port actually bound
};

/// --host and --port that form no address; what() is the reason.
class InvalidListenAddress : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// A start that cannot go on: what() is the whole text, "Server error: ...".
class ServerStartError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Starts the server `request` describes up to the bound socket. Throws InvalidListenAddress;
/// ServerStartError for the CORS settings, the API's assembly and the bind ("Server error:
/// cannot listen on {address}: {reason}; pass another --port"); and the service's and the steps'
/// errors as they are.
StartedServer start_server(const ServerStartRequest& request, const ServerStartSteps& steps);

}  // namespace plumewise::server::routing
