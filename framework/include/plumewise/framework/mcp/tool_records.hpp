#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "plumewise/framework/command/command_registry.hpp"

namespace plumewise::framework::mcp {

/// What a tool is built from: a registered command with what the server shows beside it.
struct ToolSource {
    std::optional<std::vector<std::string>> visibility;
    nlohmann::json annotations;  ///< normally an object; anything else adds nothing to `_meta`
    command::CommandEntry command;
};

/// A tool whose description and input schema come ready-made instead of from its command.
struct McpToolDefinition {
    std::string description;
    nlohmann::json input_schema;  ///< used unchanged
};

/// One tool as the server lists it.
struct ListedTool {
    std::string name;
    std::string description;
    std::optional<std::vector<std::string>> visibility;
    nlohmann::json input_schema;
    nlohmann::json annotations;
};

/// The tool of a command: its summary as description, the schema of its arguments.
ListedTool tool_from_command(const std::string& name, const ToolSource& source);
/// The tool of a ready-made definition; visibility and annotations still come from `source`.
ListedTool tool_from_definition(const std::string& name, const ToolSource& source,
                                const McpToolDefinition& definition);
/// One tool per entry, in the map's order.
std::vector<ListedTool> collect_static_tools(const std::map<std::string, ToolSource, std::less<>>& static_tools);

}  // namespace plumewise::framework::mcp
