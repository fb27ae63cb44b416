#pragma once

#include <string_view>

namespace plumewise::framework::mcp {

/// The log target of the MCP protocol layer's own events.
inline constexpr std::string_view kMcpLogTarget = "hearthdeck::mcp";

}  // namespace plumewise::framework::mcp
