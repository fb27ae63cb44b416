/*
 * Declares `server serve` by joining its spec, the function that turns arguments into options, and
 * the function that makes its body. The body comes from unavailable_body, so the options are built
 * but not used by it.
 */
#include "plumewise/cli/commands/server_commands.hpp"

#include "plumewise/cli/commands/unavailable_body.hpp"
#include "plumewise/cli/output/arg_values.hpp"

namespace plumewise::cli {

namespace {

using framework::ArgSpec;
using framework::ArgValue;

// The defaults here and the fallbacks in server_serve_options name the same values, `localhost`
// and 8080, and have to change together.
framework::CommandSpec serve_spec() {
    return framework::CommandSpec{
        .summary = "Start the Plumewise HTTP API server",
        .syntax = "server serve [OPTIONS]",
        .examples = {"plumewise server serve", "plumewise server serve --port 9000 --enable-write"},
        .category = "server",
        .help_order = 10,
        .args = {ArgSpec{.name = "host", .default_value = ArgValue::string("localhost"), .help = "Host to bind the server to"},
                 ArgSpec{.name = "port",
                         .value_type = framework::ValueType::integer(),
                         .default_value = ArgValue::integer(8080),
                         .help = "Port to bind the server to"},
                 flag("enable-write", "Enable mutating (write) endpoints (read-only by default)")},
    };
}

}  // namespace

// Takes the inputs by value so that the scope can be moved into the record instead of copied. The
// port's range is not checked here.
ServerServeOptions server_serve_options(const framework::ValidatedArgs& args, HandlerInputs inputs) {
    return ServerServeOptions{.host = arg_text_or(args, "host", "localhost"),
                              .port = arg_int(args, "port").value_or(8080),
                              .enable_write = arg_flag(args, "enable-write"),
                              .scope = std::move(inputs.scope)};
}

// Stand-in until the HTTP service serves.
CommandBody serve_command(ServerServeOptions) { return unavailable_body("server serve"); }

// The spec, the options reader and the body maker are passed as one set: server_serve_options must
// return the type that serve_command takes.
void declare_server_commands(framework::AppBuilder& builder, const std::shared_ptr<CliContext>& context) {
    register_command(builder,
                     scoped_command(framework::CommandPath::of({"server", "serve"}), serve_spec(), false,
                                    server_serve_options, serve_command),
                     context);
}

}  // namespace plumewise::cli
