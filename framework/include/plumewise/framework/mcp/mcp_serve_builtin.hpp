#pragma once

#include <memory>
#include <string>

#include "plumewise/framework/command/command_handler.hpp"

namespace plumewise::framework::mcp {

/// The handler of the framework's own `mcp serve`: every command of the application except
/// itself as a tool, nothing hidden, served as `app_name` `app_version`.
std::shared_ptr<CommandHandler> mcp_serve_handler(std::string app_name, std::string app_version);

}  // namespace plumewise::framework::mcp
