#pragma once

#include "plumewise/framework/spec/command_spec.hpp"

namespace plumewise::framework::mcp {

// The framework's `mcp` commands, which every application gets unless it declares its own.

/// The `mcp` group.
spec::GroupSpec mcp_group_spec();
/// `mcp serve`: runs the MCP server over HTTP or standard input/output.
spec::CommandSpec mcp_serve_spec();
/// `mcp install`: registers the application as an MCP server of an agent.
spec::CommandSpec mcp_install_spec();
/// `mcp list`: the agents `mcp install` can configure.
spec::CommandSpec mcp_list_spec();

}  // namespace plumewise::framework::mcp
