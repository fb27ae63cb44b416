// The body of `server serve`: checks the port, starts the server through the served API's start
// (the service, the state, the routers and the bind), says where it listens and serves until
// Ctrl-C.

#include <cstdlib>
#include <string>
#include <system_error>

#include "commands/server/declarations.hpp"
#include "plumewise/cli/config/project_settings.hpp"
#include "plumewise/cli/config/service_configuration.hpp"
#include "plumewise/cli/json_boundary/cli_error.hpp"
#include "plumewise/cli/output/line_printer.hpp"
#include "plumewise/server/routing/server_start.hpp"
#include "plumewise/version.hpp"

namespace plumewise::cli::server {

namespace {

namespace routing = plumewise::server::routing;

// The start lines go out as they are printed: a script watching the output waits for them.
void print_start_line(std::string_view text) {
    output::print_line(text);
    output::flush_standard_streams();
}

// Builds the callbacks that start_server is given; nothing is printed or loaded until one of them
// is called. Two lambdas hold `options` by reference, so the record must outlive the returned
// steps.
routing::ServerStartSteps start_steps(const ServerServeOptions& options) {
    return {.announce =
                [&options] {
                    print_start_line("Plumewise HTTP server starting...");
                    print_start_line(options.enable_write
                                         ? "  Write endpoints: ENABLED (--enable-write)"
                                         : "  Write endpoints: disabled (read-only); pass --enable-write to enable");
                },
            .service_config = [&options] { return config::build_service_config(options.scope.global, options.scope.skills_dir); },
            .configure_service = config::configure_embedding_provider,
            .server_settings =
                [] {
                    // Stays empty when the project has no tool configuration, which reports "no
                    // server settings" rather than an error.
                    std::optional<core::manifest::HttpServerConfigToml> server;
                    if (const std::optional<core::manifest::PlumewiseToolConfig> tool = config::load_project_tool_config()) {
                        server = tool->server;
                    }
                    return server;
                },
            .warn = [](const std::string& warning) { output::write_stderr_line(output::format_warning_line(warning)); }};
}

// Needs a port already checked by serve_command, because the cast to 16 bits wraps silently: 70000
// would become 4464. An unreadable current directory does not stop the start; the request then
// carries no start folder.
routing::StartedServer start_or_refuse(const ServerServeOptions& options) {
    std::error_code no_folder;
    std::filesystem::path folder = config::current_directory(no_folder);
    const routing::ServerStartRequest request{
        .host = options.host,
        .port = static_cast<std::uint16_t>(options.port),
        .writable = options.enable_write,
        .start_folder = no_folder ? std::nullopt : std::optional<std::filesystem::path>(std::move(folder)),
        .app_version = std::string(kVersion)};
    try {
        return routing::start_server(request, start_steps(options));
    } catch (const routing::InvalidListenAddress& error) {
        output::write_stderr_line("Invalid address: " + options.host + ":" + std::to_string(options.port) + " - " + error.what());
        output::flush_standard_streams();
        // _Exit runs no destructors or exit handlers and need not flush open streams, so the
        // message is flushed just before it. Other start failures take the CliError path below
        // instead.
        std::_Exit(1);
    } catch (const routing::ServerStartError& error) {
        throw json_boundary::CliError::validation(error.what());
    }
}

}  // namespace

// Checks the port before start_or_refuse narrows it, then starts, reports and serves, in that
// order. Port 0 is accepted; for a socket bind that conventionally means the system picks a free
// port.
void serve_command(const ServerServeOptions& options) {
    if (options.port < 0 || options.port > 65535) {
        throw json_boundary::CliError::validation("Invalid --port " + std::to_string(options.port) +
                                                  ": port must be between 0 and 65535");
    }
    routing::StartedServer started = start_or_refuse(options);
    // The address comes from the started server, not from the options, so it shows what the start
    // returned.
    print_start_line("  Listening on: http://" + started.listening);
    // The warning goes to standard error, which leaves the start lines on standard output
    // unchanged for a script reading them.
    if (!started.address.loopback) {
        output::write_stderr_line(output::format_warning_line("Listening on " + started.listening +
                                                              ", which other machines can reach; the API has no authentication"));
    }
    // The call gets references into `started`, so that local must stay alive until serving ends. A
    // std::runtime_error from here is reported as "Server error: ", apart from the start failures
    // handled earlier.
    try {
        framework::api::serve(*started.server, *started.api.health, *started.interrupt);
    } catch (const std::runtime_error& error) {
        throw json_boundary::CliError::validation(std::string("Server error: ") + error.what());
    }
}

}  // namespace plumewise::cli::server
