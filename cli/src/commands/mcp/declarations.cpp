/*
 * Declares `mcp serve` with its transport, address and write options, and registers it with a body
 * made from read_mcp_serve_options and mcp_serve_command. The spec defines what the user may type
 * and the defaults shown; the reader repeats those defaults, so a change to one belongs in the
 * other too.
 */
#include "commands/mcp/declarations.hpp"

#include "commands/common/declaration_parts.hpp"

namespace plumewise::cli::mcp {

namespace {

using namespace declaration;
using framework::spec::ArgValue;

// The transport is limited to two choices and defaults to `http`, which is why the stdio examples
// name it. The port is declared as text, so a value such as `abc` is not refused by a number type
// here but left to the body. Writes need an explicit flag.
framework::spec::CommandSpec serve_spec() {
    return framework::spec::CommandSpec{
        .summary = "Start the MCP server (http or stdio)",
        .syntax = "mcp serve [--transport http|stdio] [--host H] [--port P] [--path PATH] [--enable-write]",
        .examples = {"plumewise mcp serve --transport stdio", "plumewise mcp serve --transport stdio --enable-write"},
        .category = "mcp",
        .help_order = 10,
        .args = {ArgSpec{.name = "transport",
                         .value_type = framework::spec::ValueType::enumeration({"http", "stdio"}),
                         .default_value = ArgValue::choice("http"),
                         .help = "Transport: http (Streamable HTTP) or stdio (stdin/stdout JSON-RPC)"},
                 ArgSpec{.name = "host", .default_value = ArgValue::string("127.0.0.1"),
                         .help = "Bind address for the MCP server"},
                 ArgSpec{.name = "port", .default_value = ArgValue::string("8080"),
                         .help = "Bind port for the MCP server"},
                 ArgSpec{.name = "path", .default_value = ArgValue::string("/mcp"),
                         .help = "HTTP path prefix for MCP endpoints"},
                 flag("enable-write",
                      "Expose and allow mutating tools (install, remove, update, ...). Off by default: they are "
                      "hidden from tools/list and refused.")},
    };
}

}  // namespace

// Registers the single path `mcp serve`; the reader runs first and its record is what the server
// body gets.
void declare_commands(framework::app::AppBuilder& builder, const std::shared_ptr<context::CliContext>& context) {
    register_commands(builder,
                      {registration::CommandDeclaration{.path = framework::command::CommandPath::of({"mcp", "serve"}),
                                                        .spec = serve_spec(),
                                                        .make_body = bind_body(read_mcp_serve_options, mcp_serve_command)}},
                      context);
}

}  // namespace plumewise::cli::mcp

