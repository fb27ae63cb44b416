#pragma once

// The tools that lean on what the run holds: its skills, the host's tools and the sub-agent
// settings.

#include <memory>
#include <vector>

#include "plumewise/agents/runtime/chat/llm_client.hpp"
#include "plumewise/agents/runtime/config/agent_config.hpp"
#include "plumewise/agents/runtime/config/host_tool_provider.hpp"
#include "plumewise/agents/runtime/skills/skill_source.hpp"
#include "plumewise/agents/runtime/tools/tool.hpp"

namespace plumewise::agents::runtime::tools {

/// A listed skill's whole SKILL.md, read at the time of the call.
class ReadSkillTool : public Tool {
public:
    ReadSkillTool(std::vector<skills::SkillEntry> skills, std::shared_ptr<const skills::SkillSource> source)
        : skills_(std::move(skills)), source_(std::move(source)) {}

    std::string_view name() const override { return "read_skill"; }
    chat::ToolDefinition definition() const override;
    ToolOutput execute(nlohmann::json arguments, const ToolContext& context) const override;

private:
    std::vector<skills::SkillEntry> skills_;
    std::shared_ptr<const skills::SkillSource> source_;
};

/// One host tool, called through the host's provider with the arguments unchecked.
class HostToolAdapter : public Tool {
public:
    HostToolAdapter(config::HostToolSpec declaration, std::shared_ptr<const config::HostToolProvider> provider)
        : declaration_(std::move(declaration)), provider_(std::move(provider)) {}

    std::string_view name() const override { return declaration_.name; }
    chat::ToolDefinition definition() const override;
    ToolOutput execute(nlohmann::json arguments, const ToolContext& context) const override;

private:
    config::HostToolSpec declaration_;
    std::shared_ptr<const config::HostToolProvider> provider_;
};

/// Hands a focused task to a child agent confined to a folder under the roots, with one level
/// less of sub-agent depth. It holds the parent's configuration and model client; the child's
/// loop is driven by the loop runner, which this build does not have yet.
class SpawnSubagentTool : public Tool {
public:
    SpawnSubagentTool(config::AgentConfig parent, std::shared_ptr<const chat::LlmClient> client)
        : parent_(std::move(parent)), client_(std::move(client)) {}

    std::string_view name() const override { return "spawn_subagent"; }
    chat::ToolDefinition definition() const override;
    ToolOutput execute(nlohmann::json arguments, const ToolContext& context) const override;

    const config::AgentConfig& parent_config() const { return parent_; }
    const std::shared_ptr<const chat::LlmClient>& client() const { return client_; }

private:
    config::AgentConfig parent_;
    std::shared_ptr<const chat::LlmClient> client_;
};

}  // namespace plumewise::agents::runtime::tools
