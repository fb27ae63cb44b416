#pragma once

// The program's own `mcp serve`, which replaces the framework's built-in one; the framework's
// `mcp install` and `mcp list` stay beside it. The handler fixes the output mode of the run
// before the server starts.

#include <memory>

#include "plumewise/cli/commands/mcp_options.hpp"
#include "plumewise/framework/app/app_builder.hpp"

namespace plumewise::cli {

/// The body; the MCP server is not part of this build yet.
void mcp_serve_main_body(const McpServeOptions& options);

/// Registers `mcp serve` under the already declared group `mcp`.
void declare_mcp_commands(framework::AppBuilder& builder, const std::shared_ptr<CliContext>& context);

}  // namespace plumewise::cli

