#pragma once

// The program's own `mcp serve`, which replaces the framework's built-in one; the framework's
// `mcp install` and `mcp list` stay beside it. The handler fixes the output mode of the run
// before the server starts.

#include <memory>
#include <string>

#include "plumewise/cli/commands/command_input.hpp"
#include "plumewise/framework/app/app_builder.hpp"

namespace plumewise::cli {

struct McpServeOptions {
    std::string transport = "http";
    std::string host = "127.0.0.1";
    std::string port = "8080";  ///< text: the body checks it
    std::string path = "/mcp";
    bool enable_write = false;
    bool quiet = false;
    bool json = false;
};

McpServeOptions read_mcp_serve_options(const CommandInput& input);

/// The body; the MCP server is not part of this build yet.
void mcp_serve_main_body(const McpServeOptions& options);

/// Registers `mcp serve` under the already declared group `mcp`.
void declare_mcp_commands(framework::AppBuilder& builder, const std::shared_ptr<CliContext>& context);

}  // namespace plumewise::cli
