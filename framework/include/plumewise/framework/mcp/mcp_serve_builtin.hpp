#pragma once

#include <memory>
#include <string>

#include "plumewise/framework/command/command_handler.hpp"
#include "plumewise/framework/mcp/mcp_serve_request.hpp"

namespace plumewise::framework::command {
class CommandRegistry;
}  // namespace plumewise::framework::command

namespace plumewise::framework::mcp {

// The one body of `mcp serve`: the framework's own command runs it, and so does an application
// that declares the command itself to serve more.

/// Serves the commands of `registry` as tools: over standard input and output until the input
/// ends, or over HTTP until the process ends. Throws the usage failures of mcp_serve_support.hpp
/// and McpError Serve when the server cannot run.
void serve_mcp(const McpServeSettings& settings, const McpServeRequest& request, const command::CommandRegistry& registry);

/// The handler of the framework's own `mcp serve`: every command of the application except
/// itself as a tool, nothing hidden, served as `app_name` `app_version`.
std::shared_ptr<command::CommandHandler> mcp_serve_handler(std::string app_name, std::string app_version);

}  // namespace plumewise::framework::mcp
