// The body of `server serve`: builds the core service and the server state, assembles the
// routers, binds, says where it listens and serves until Ctrl-C.

#include <cstdlib>
#include <string>

#include "commands/server/declarations.hpp"
#include "plumewise/cli/config/project_settings.hpp"
#include "plumewise/cli/config/service_configuration.hpp"
#include "plumewise/cli/json_boundary/cli_error.hpp"
#include "plumewise/cli/output/line_printer.hpp"
#include "plumewise/server/startup/cors_settings.hpp"
#include "plumewise/server/startup/listen_address.hpp"
#include "plumewise/server/routing/served_api.hpp"
#include "plumewise/core/logging/logging.hpp"
#include "plumewise/core/manifest/manifest_discovery.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/framework/api/http_server.hpp"
#include "plumewise/version.hpp"

namespace plumewise::cli::server {

namespace {

namespace routing = plumewise::server::routing;
namespace startup = plumewise::server::startup;
constexpr std::string_view kLogTarget = "plumewise::server";

// The start lines go out as they are printed: a script watching the output waits for them.
void print_start_line(std::string_view text) {
    output::print_line(text);
    output::flush_standard_streams();
}

std::shared_ptr<core::service::PlumewiseService> start_service(const common::GlobalScope& scope) {
    core::service::ServiceConfig config = config::build_service_config(scope.global, scope.skills_dir);
    std::optional<core::service::PlumewiseService> service(core::service::PlumewiseService::create(std::move(config)));
    service->initialize();
    config::configure_embedding_provider(*service);
    // Served from where it starts, --global or not; without a project the service keeps its root.
    try {
        const core::manifest::DiscoveredProject project = core::manifest::discover_project_manifest(config::current_directory());
        service.emplace(std::move(*service).with_project_root(project.project_root));
    } catch (const core::ServiceError& error) {
        if (error.kind() != core::ServiceError::Kind::Config) throw;
    } catch (const json_boundary::CliError&) {
    }
    return std::make_shared<core::service::PlumewiseService>(std::move(*service));
}

startup::ListenAddress listen_address_or_exit(const ServerServeOptions& options) {
    try {
        return startup::form_listen_address(options.host, static_cast<std::uint16_t>(options.port));
    } catch (const core::ServiceError& error) {
        output::write_stderr_line("Invalid address: " + options.host + ":" + std::to_string(options.port) + " - " + error.detail());
        output::flush_standard_streams();
        std::_Exit(1);
    }
}

framework::api::CorsPolicy cors_policy() {
    std::optional<core::manifest::HttpServerConfigToml> server;
    if (const std::optional<core::manifest::PlumewiseToolConfig> tool = config::load_project_tool_config()) server = tool->server;
    try {
        return startup::cors_policy_from_config(
            server, [](const std::string& warning) { output::write_stderr_line(output::format_warning_line(warning)); });
    } catch (const core::ServiceError& error) {
        throw json_boundary::CliError::validation(std::string("Server error: ") + error.detail());
    }
}

// The address as shown ("127.0.0.1:8080", "[::1]:8080"), with the port actually bound.
std::string bind_or_refuse(framework::api::HttpServer& server, const startup::ListenAddress& address) {
    try {
        const int port = server.bind(address.ip, address.port);
        return startup::form_listen_address(address.ip, static_cast<std::uint16_t>(port)).text;
    } catch (const std::runtime_error& error) {
        throw json_boundary::CliError::validation("Server error: cannot listen on " + address.text + ": " + error.what() +
                                                  "; pass another --port");
    }
}

}  // namespace

void serve_command(const ServerServeOptions& options) {
    if (options.port < 0 || options.port > 65535) {
        throw json_boundary::CliError::validation("Invalid --port " + std::to_string(options.port) +
                                                  ": port must be between 0 and 65535");
    }
    core::logging::info(kLogTarget, "Starting Plumewise HTTP server on {}:{} (write endpoints {})", options.host,
                        options.port, options.enable_write ? "enabled" : "disabled");
    print_start_line("Plumewise HTTP server starting...");
    print_start_line(options.enable_write ? "  Write endpoints: ENABLED (--enable-write)"
                                          : "  Write endpoints: disabled (read-only); pass --enable-write to enable");

    std::shared_ptr<core::service::PlumewiseService> service = start_service(options.scope);
    const startup::ListenAddress address = listen_address_or_exit(options);
    auto state = std::make_shared<const startup::ServerState>(
        startup::build_server_state(std::move(service), options.enable_write));

    framework::api::BuiltApi api;
    try {
        api = routing::build_served_api(state, cors_policy(), std::string(kVersion));
    } catch (const framework::api::ApiError& error) {
        throw json_boundary::CliError::validation(std::string("Server error: ") + error.what());
    }

    // Bound before it is announced: a script waiting for the line may connect at once, and port 0
    // shows the port the system chose.
    framework::api::InterruptSignal interrupt;
    framework::api::HttpServer server(api.handler);
    const std::string listening = bind_or_refuse(server, address);
    core::logging::info(kLogTarget, "Starting Plumewise HTTP server on {}", listening);
    print_start_line("  Listening on: http://" + listening);
    if (!address.loopback) {
        output::write_stderr_line(output::format_warning_line("Listening on " + listening +
                                                              ", which other machines can reach; the API has no authentication"));
    }
    try {
        framework::api::serve(server, *api.health, interrupt);
    } catch (const std::runtime_error& error) {
        throw json_boundary::CliError::validation(std::string("Server error: ") + error.what());
    }
}

}  // namespace plumewise::cli::server
