#pragma once

#include <memory>

#include "plumewise/framework/command/command_registry.hpp"

namespace plumewise::cli::registration {

/// Stores the application's commands and groups once, after the application is built, for the
/// MCP server to publish as tools; a second store is ignored.
void set_command_registry_snapshot(std::shared_ptr<const framework::command::CommandRegistry> registry);
/// The stored registry; null before the application is built.
std::shared_ptr<const framework::command::CommandRegistry> command_registry_snapshot();

}  // namespace plumewise::cli::registration
