/*
 * Builds the set of tools an agent run can use and serves lookups and definitions from it. The
 * built-in tools are registered first, then the host's tools whose names do not clash with them,
 * and last the persona policy is applied to the whole list. Warnings and the policy's result stay
 * in the registry. Definitions and lookups both follow the order of the list, so the first tool
 * with a name is the one found.
 */
#include "plumewise/agents/runtime/prompt/tool_registry.hpp"

#include <algorithm>

#include "plumewise/agents/runtime/tools/command_tools.hpp"
#include "plumewise/agents/runtime/tools/file_tools.hpp"
#include "plumewise/agents/runtime/tools/registry_tools.hpp"
#include "plumewise/core/logging/logging.hpp"

namespace plumewise::agents::runtime::prompt {

namespace {

constexpr std::string_view kLogTarget = "plumewise_agents::prompt";

/// Whether one of the first `count` tools is named `name`.
bool named_among(const std::vector<std::unique_ptr<tools::Tool>>& registered, std::size_t count, std::string_view name) {
    // count must not exceed registered.size(), or the end iterator would lie outside the vector.
    return std::any_of(registered.begin(), registered.begin() + static_cast<std::ptrdiff_t>(count),
                       [&](const auto& tool) { return tool->name() == name; });
}

}  // namespace

ToolRegistry ToolRegistry::build(const config::AgentConfig& config, std::shared_ptr<const chat::LlmClient> client,
                                 std::vector<skills::SkillEntry> skills, std::shared_ptr<const skills::SkillSource> source,
                                 tools::SubagentLoop subagent_loop) {
    ToolRegistry registry;
    std::vector<std::unique_ptr<tools::Tool>>& registered = registry.tools_;
    registered.push_back(std::make_unique<tools::ReadFileTool>());
    registered.push_back(std::make_unique<tools::WriteFileTool>());
    registered.push_back(std::make_unique<tools::RunBashTool>());
    registered.push_back(std::make_unique<tools::GitTool>());
    registered.push_back(std::make_unique<tools::ReadSkillTool>(std::move(skills), std::move(source)));
    // At depth 0 the subagent tool is not registered, so the model gets no definition of it and
    // its name is not reserved against host tools.
    if (config.max_subagent_depth > 0) {
        registered.push_back(std::make_unique<tools::SpawnSubagentTool>(config, std::move(client), std::move(subagent_loop)));
    }
    if (config.host_tools) {
        // Taken after the last built-in and before the first host tool: with six built-ins, each
        // host name is compared with the first six entries, however many have been added since.
        const std::size_t built_in = registered.size();
        for (config::HostToolSpec& declaration : config.host_tools->tools()) {
            if (named_among(registered, built_in, declaration.name)) {
                registry.warnings_.push_back("host tool name collides with built-in; host tool skipped name=" + declaration.name);
                core::logging::warn(kLogTarget, registry.warnings_.back());
                continue;
            }
            registered.push_back(std::make_unique<tools::HostToolAdapter>(std::move(declaration), config.host_tools));
        }
    }
    // Must follow all registration, so that the policy covers host tools as well as built-ins.
    if (config.persona) {
        registry.removed_ = persona::apply_tool_policy(*config.persona, registered,
                                                       [](const std::unique_ptr<tools::Tool>& tool) { return tool->name(); });
    }
    return registry;
}

std::vector<chat::ToolDefinition> ToolRegistry::definitions() const {
    std::vector<chat::ToolDefinition> definitions;
    for (const auto& tool : tools_) definitions.push_back(tool->definition());
    return definitions;
}

// The registry keeps ownership, so the pointer must not outlive it; null means no tool has that
// name.
const tools::Tool* ToolRegistry::find(std::string_view name) const {
    const auto found = std::find_if(tools_.begin(), tools_.end(), [&](const auto& tool) { return tool->name() == name; });
    return found == tools_.end() ? nullptr : found->get();
}

std::vector<std::string> loop_trace_event(const config::AgentConfig& config) {
    std::vector<std::string> kinds = {"context_compression", "tool_dispatch"};
    // Depends on a list being set, not on whether the policy removed a tool.
    if (config.persona && (config.persona->tools || config.persona->disallowed_tools)) kinds.emplace_back("persona_tool_policy");
    return kinds;
}

}  // namespace plumewise::agents::runtime::prompt
