/*
 * Declares what the command line accepts for the MCP command group: its summary and the arguments
 * of the serve, install and list commands. The functions only build descriptions; the matching
 * handlers read the parsed values back by the same argument names. Renaming an argument here
 * without changing its handler would make the handler fall back to its own default.
 */
#include "plumewise/framework/mcp/mcp_commands.hpp"

#include <utility>

namespace plumewise::framework::mcp {

namespace {

// Makes an option that takes plain text. Without default_text the argument has no default, so the
// handler can tell an option that was left out from one that was given.
spec::ArgSpec text_option(std::string name, std::string help, std::optional<std::string> default_text = std::nullopt) {
    spec::ArgSpec arg{.name = std::move(name), .help = std::move(help)};
    if (default_text) arg.default_value = spec::ArgValue::string(std::move(*default_text));
    return arg;
}

// The values of each use of the option are collected, which is why the install handler reads these
// arguments as lists.
spec::ArgSpec repeated_option(std::string name, std::string help) {
    return spec::ArgSpec{.name = std::move(name), .cardinality = spec::Cardinality::Repeated, .help = std::move(help)};
}

}  // namespace

spec::GroupSpec mcp_group_spec() { return {.summary = "MCP server management"}; }

spec::CommandSpec mcp_serve_spec() {
    spec::CommandSpec spec{.summary = "Start the MCP server (http or stdio)",
                           .syntax = "mcp serve [--transport http|stdio] [--host H] [--port P] [--path PATH]",
                           .category = "mcp"};
    spec.args = {
        spec::ArgSpec{.name = "transport",
                      .value_type = spec::ValueType::enumeration({"http", "stdio"}),
                      .default_value = spec::ArgValue::choice("http"),
                      .help = "Transport: http (Streamable HTTP) or stdio (stdin/stdout JSON-RPC)"},
        text_option("host", "Bind address for the MCP server", "127.0.0.1"),
        text_option("port", "Bind port for the MCP server", "8080"),
        text_option("path", "HTTP path prefix for MCP endpoints", "/mcp"),
    };
    return spec;
}

spec::CommandSpec mcp_install_spec() {
    spec::CommandSpec spec{.summary = "Install this app as an MCP server in an agent configuration",
                           .syntax = "mcp install [--agent AGENT] [--scope SCOPE] [--name NAME] [--url URL | --stdio]"};
    // Most text options have no default here; the install handler fills in the app name, the
    // current directory or the address parts. The agent keys in the help text are written out by
    // hand, so they must be kept in step with the agent table.
    spec.args = {
        text_option("agent", "Agent key (claude, cursor, gemini, copilot, opencode, codex)"),
        spec::ArgSpec{.name = "scope",
                      .value_type = spec::ValueType::enumeration({"project", "global"}),
                      .default_value = spec::ArgValue::choice("project"),
                      .help = "Configuration scope: project or global"},
        text_option("name", "Server name in config (defaults to app name)"),
        text_option("project", "Project root directory (default: current directory, for project scope)"),
        text_option("url", "HTTP MCP URL (defaults to http://127.0.0.1:8080/mcp)"),
        text_option("host", "MCP server host (used when --url is not set)"),
        text_option("port", "MCP server port (used when --url is not set)"),
        text_option("path", "MCP HTTP path prefix (used when --url is not set)"),
        repeated_option("header", "HTTP header KEY=value (repeat for multiple; HTTP mode only)"),
        spec::builtin_flag("stdio", "stdio", "Use stdio transport (current_exe as command)"),
        repeated_option("arg", "Additional argv token for stdio command (repeat for multiple)"),
        repeated_option("env", "Environment variable KEY=value for stdio (repeat for multiple)"),
        spec::builtin_flag("overwrite", "overwrite", "Overwrite existing server entry in config"),
        spec::builtin_flag("dry-run", "dry-run", "Print what would be done without writing"),
    };
    return spec;
}

spec::CommandSpec mcp_list_spec() {
    return {.summary = "List supported agent targets for MCP installation", .syntax = "mcp list"};
}

}  // namespace plumewise::framework::mcp
