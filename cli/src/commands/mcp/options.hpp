#pragma once

// The options records of the `mcp` commands and how their handlers read them.

#include "commands/common/command_input.hpp"
#include "plumewise/framework/mcp/mcp_serve_request.hpp"

namespace plumewise::cli::mcp {

/// The framework's record of one run; the port is text, which the body checks.
using McpServeOptions = framework::mcp::McpServeRequest;

McpServeOptions read_mcp_serve_options(const common::CommandInput& input);

}  // namespace plumewise::cli::mcp
