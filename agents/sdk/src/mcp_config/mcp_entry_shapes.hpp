#pragma once

// How each agent writes a server entry: the file it reads, the container of its entries and the
// members of one entry.

#include <filesystem>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "plumewise/agents/sdk/mcp_config/mcp_deploy.hpp"
#include "plumewise/core/toml/value.hpp"

namespace plumewise::agents::sdk::mcp_config {

enum class McpAgent { Cursor, Claude, Gemini, Copilot, Opencode, Codex };

/// The agent of an MCP-capable key; none for any other text.
std::optional<McpAgent> mcp_agent_of(std::string_view key);

/// The configuration file of `agent` for the request's scope. Throws McpDeployError NoHomeDir.
std::filesystem::path mcp_config_file(McpAgent agent, const McpDeployRequest& request, const catalog::KnownFolders& folders);

/// The member of a JSON file that holds the entries.
std::string_view json_container(McpAgent agent);

/// The entry of a JSON agent for the request's server.
nlohmann::json json_server_entry(McpAgent agent, const McpDeployRequest& request);

/// The `mcp_servers` entry of codex for the request's server.
core::toml::Table toml_server_entry(const McpDeployRequest& request);

}  // namespace plumewise::agents::sdk::mcp_config
