#pragma once

// The tools a run offers the model: the built-ins, the sub-agent tool while depth is left,
// the host's tools, then narrowed by the persona.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/agents/runtime/chat/llm_client.hpp"
#include "plumewise/agents/runtime/config/agent_config.hpp"
#include "plumewise/agents/runtime/skills/skill_source.hpp"
#include "plumewise/agents/runtime/tools/registry_tools.hpp"
#include "plumewise/agents/runtime/tools/tool.hpp"

namespace plumewise::agents::runtime::prompt {

class ToolRegistry {
public:
    /// Host tools whose name a built-in already has are skipped with a logged warning; host
    /// tools are not compared with each other. `subagent_loop` runs the children of spawn_subagent.
    static ToolRegistry build(const config::AgentConfig& config, std::shared_ptr<const chat::LlmClient> client,
                              std::vector<skills::SkillEntry> skills, std::shared_ptr<const skills::SkillSource> source,
                              tools::SubagentLoop subagent_loop = {});

    const std::vector<std::unique_ptr<tools::Tool>>& tools() const { return tools_; }
    /// The definitions sent with every request, in registry order.
    std::vector<chat::ToolDefinition> definitions() const;
    /// The first tool with that name, or none.
    const tools::Tool* find(std::string_view name) const;
    /// The names the persona's policy removed: the allowlist's first, each in registry order.
    const std::vector<std::string>& removed() const { return removed_; }
    /// The warnings logged while building, one per skipped host tool.
    const std::vector<std::string>& warnings() const { return warnings_; }

private:
    std::vector<std::unique_ptr<tools::Tool>> tools_;
    std::vector<std::string> removed_;
    std::vector<std::string> warnings_;
};

/// The trace kinds a run reports: "context_compression", "tool_dispatch", and
/// "persona_tool_policy" when the persona has a tool list.
std::vector<std::string> loop_trace_event(const config::AgentConfig& config);

}  // namespace plumewise::agents::runtime::prompt
