#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "plumewise/framework/command/command_handler.hpp"

namespace plumewise::framework::mcp {

/// One agent whose MCP configuration `mcp install` can write, with its files as shown to users
/// (the files written are the deployer's business).
struct McpAgentTarget {
    std::string_view key;
    std::string_view display_name;
    std::string_view project_path;
    std::string_view global_path;
};

/// The agents in the order `mcp list` shows them.
std::span<const McpAgentTarget> mcp_agent_targets();

/// The keys of the table joined with ", ".
std::string supported_agent_keys();

/// The lines `mcp list` prints: a header and one line per agent.
std::vector<std::string> mcp_agents_table();

/// The `mcp list` handler.
std::shared_ptr<command::CommandHandler> mcp_list_handler();

}  // namespace plumewise::framework::mcp
