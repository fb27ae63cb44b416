/*
 * Builds listed tool records from their sources. A command's record takes its description and
 * schema from the command spec, while a definition brings both ready made; name, visibility and
 * annotations come from the name argument and the source in either case.
 */
#include "plumewise/framework/mcp/tool_records.hpp"

#include "plumewise/framework/mcp/tool_input_schema.hpp"

namespace plumewise::framework::mcp {

// The source's command must have a spec, as it is read here without a check.
ListedTool tool_from_command(const std::string& name, const ToolSource& source) {
    return ListedTool{.name = name,
                      .description = source.command.spec->summary,
                      .visibility = source.visibility,
                      .input_schema = arg_spec_to_json_schema(source.command.spec->args),
                      .annotations = source.annotations};
}

ListedTool tool_from_definition(const std::string& name, const ToolSource& source,
                                const McpToolDefinition& definition) {
    return ListedTool{.name = name,
                      .description = definition.description,
                      .visibility = source.visibility,
                      .input_schema = definition.input_schema,
                      .annotations = source.annotations};
}

std::vector<ListedTool> collect_static_tools(const std::map<std::string, ToolSource, std::less<>>& static_tools) {
    std::vector<ListedTool> tools;
    tools.reserve(static_tools.size());
    // The map's order carries over, so the list is sorted by tool name.
    for (const auto& [name, source] : static_tools) tools.push_back(tool_from_command(name, source));
    return tools;
}

}  // namespace plumewise::framework::mcp
