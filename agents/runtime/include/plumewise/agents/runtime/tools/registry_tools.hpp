#pragma once

// The tools that lean on what the run holds: its skills, the host's tools and the sub-agent
// settings.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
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

/// How a child agent's run ended: its final text, or the display text of its error.
struct SubagentOutcome {
    bool succeeded = false;
    std::string text;
};

/// Runs a child agent loop with `child` on `prompt` in `context` to its end, on the calling thread.
/// The loop runner supplies it, since the tools sit below the loop.
using SubagentLoop =
    std::function<SubagentOutcome(const config::AgentConfig& child, const std::string& prompt, const ToolContext& context)>;

/// Hands a focused task to a child agent confined to a folder under the roots, with one level
/// less of sub-agent depth. It holds the parent's configuration and model client.
class SpawnSubagentTool : public Tool {
public:
    SpawnSubagentTool(config::AgentConfig parent, std::shared_ptr<const chat::LlmClient> client, SubagentLoop loop = {})
        : parent_(std::move(parent)), client_(std::move(client)), loop_(std::move(loop)) {}

    std::string_view name() const override { return "spawn_subagent"; }
    chat::ToolDefinition definition() const override;
    ToolOutput execute(nlohmann::json arguments, const ToolContext& context) const override;

    const config::AgentConfig& parent_config() const { return parent_; }
    const std::shared_ptr<const chat::LlmClient>& client() const { return client_; }

private:
    config::AgentConfig parent_;
    std::shared_ptr<const chat::LlmClient> client_;
    SubagentLoop loop_;
};

/// The child's configuration: the parent's, confined to `workdir`, one level less deep, without
/// instructions file, host tools or harness snapshot. The parent's persona tool policy stays (and
/// nothing else of the persona), so a child never offers a tool its parent lacked.
config::AgentConfig subagent_config(const config::AgentConfig& parent, const std::filesystem::path& workdir,
                                    std::optional<std::uint32_t> max_iterations);

}  // namespace plumewise::agents::runtime::tools
