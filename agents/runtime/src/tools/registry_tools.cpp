/*
 * Describes three tools to the model and runs two of them: one reads a skill from a source, the
 * other passes a call on to a host provider. A skill that fails to load and a host reply marked as
 * failed both come back as a ToolOutput flagged true, so the caller gets text in place of an
 * exception. The spawn_subagent tool is only described here; its execute is in subagent_tool.cpp.
 */
#include "plumewise/agents/runtime/tools/registry_tools.hpp"

#include "plumewise/agents/runtime/errors/wendloop_error.hpp"

namespace plumewise::agents::runtime::tools {

chat::ToolDefinition ReadSkillTool::definition() const {
    return function_definition("read_skill",
                               "Read the full content of a skill by name. Valid skill names are listed in the system "
                               "prompt under '## Available Skills'. Using an unlisted name will return an error.",
                               {{"skill_name", {{"type", "string"}}}}, {"skill_name"});
}

ToolOutput ReadSkillTool::execute(nlohmann::json arguments, const ToolContext&) const {
    // This sits outside the try, so a missing or non-string skill_name leaves as an exception,
    // while a WendloopError from the lookup becomes error text.
    const std::string name = required_text(arguments, "skill_name");
    try {
        return {source_->get(name, skills_), false};
    } catch (const errors::WendloopError& error) {
        return {std::string("failed to load skill: ") + error.what(), true};
    }
}

chat::ToolDefinition HostToolAdapter::definition() const {
    return chat::ToolDefinition{
        .function = {.name = declaration_.name, .description = declaration_.description, .parameters = declaration_.parameters.get()}};
}

ToolOutput HostToolAdapter::execute(nlohmann::json arguments, const ToolContext&) const {
    config::HostToolReply reply = provider_->call(declaration_.name, arguments);
    if (reply.failed) return {"E_WENDLOOP_HOST_TOOL_EXEC_FAILED: " + reply.text, true};
    return {std::move(reply.text), false};
}

chat::ToolDefinition SpawnSubagentTool::definition() const {
    // The two required names match the two required_text reads in execute; max_iterations may be
    // left out, and the child then takes the parent's limit.
    return function_definition("spawn_subagent", "Spawn a constrained sub-agent to perform a focused task",
                               {{"max_iterations", {{"type", "integer"}}},
                                {"prompt", {{"type", "string"}}},
                                {"system_prompt", {{"type", "string"}}},
                                {"tools_allowlist", {{"type", "array"}, {"items", {{"type", "string"}}}}},
                                {"workdir", {{"type", "string"}}}},
                               {"workdir", "prompt"});
}

}  // namespace plumewise::agents::runtime::tools
