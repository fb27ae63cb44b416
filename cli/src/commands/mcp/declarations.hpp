#pragma once

// The program's own `mcp serve` declaration, which replaces the framework's built-in one and
// runs the framework's server with the program's settings (marked commands, write tools behind
// --enable-write); the framework's `mcp install` and `mcp list` stay beside it. The handler fixes
// the output mode of the run before the server starts.

#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "commands/mcp/options.hpp"
#include "plumewise/framework/app/app_builder.hpp"

namespace plumewise::cli::mcp {

/// The names of the write tools of `app_name`: one per write operation that has a command.
std::set<std::string, std::less<>> mcp_write_tool_names(std::string_view app_name);

/// The body of `mcp serve`: serves the published commands as this program's tools over the
/// chosen transport, the write tools hidden and refused unless writes are enabled. Throws with
/// the message the user sees.
void mcp_serve_command(const McpServeOptions& options);

/// Registers `mcp serve` under the already declared group `mcp`.
void declare_commands(framework::app::AppBuilder& builder, const std::shared_ptr<context::CliContext>& context);

}  // namespace plumewise::cli::mcp

