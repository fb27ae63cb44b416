/*
 * Describes `server serve` to the command framework and binds it to its code: the spec holds the
 * help text and arguments, and bind_body joins read_server_serve_options, which builds the options
 * record, to serve_command, which consumes it.
 */
#include "commands/server/declarations.hpp"

#include "commands/common/declaration_parts.hpp"

namespace plumewise::cli::server {

namespace {

using namespace declaration;

using framework::spec::ArgValue;

// The defaults `localhost` and 8080 are repeated in ServerServeOptions and in
// read_server_serve_options, so change all three together. The port is declared as a plain
// integer; its range is tested in serve_command.
framework::spec::CommandSpec serve_spec() {
    return framework::spec::CommandSpec{
        .summary = "Start the Plumewise HTTP API server",
        .syntax = "server serve [OPTIONS]",
        .examples = {"plumewise server serve", "plumewise server serve --port 9000 --enable-write"},
        .category = "server",
        .help_order = 10,
        .args = {ArgSpec{.name = "host", .default_value = ArgValue::string("localhost"), .help = "Host to bind the server to"},
                 ArgSpec{.name = "port",
                         .value_type = framework::spec::ValueType::integer(),
                         .default_value = ArgValue::integer(8080),
                         .help = "Port to bind the server to"},
                 flag("enable-write", "Enable mutating (write) endpoints (read-only by default)")},
    };
}

}  // namespace

void declare_commands(framework::app::AppBuilder& builder, const std::shared_ptr<context::CliContext>& context) {
    register_commands(builder,
                      {registration::CommandDeclaration{.path = framework::command::CommandPath::of({"server", "serve"}),
                                                        .spec = serve_spec(),
                                                        .make_body = bind_body(read_server_serve_options, serve_command)}},
                      context);
}

}  // namespace plumewise::cli::server

