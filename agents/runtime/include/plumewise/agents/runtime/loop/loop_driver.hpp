#pragma once

// Drives the core machine of one agent loop: carries out its model calls, tool runs and events
// in order until it finishes. The top-level loop and every sub-agent loop use it alike.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "plumewise/agents/runtime/chat/llm_client.hpp"
#include "plumewise/agents/runtime/config/agent_config.hpp"
#include "plumewise/agents/runtime/machine/vessoy_machine.hpp"
#include "plumewise/agents/runtime/prompt/tool_registry.hpp"
#include "plumewise/agents/runtime/skills/skill_source.hpp"
#include "plumewise/agents/runtime/tools/tool.hpp"

namespace plumewise::agents::runtime::loop {

/// The first tool named `name` run with `input`; a failing tool or an unknown name gives an
/// error result, never a failure of the run. The run's time limit passing is let through.
tools::ToolOutput execute_tool_by_name(const prompt::ToolRegistry& registry, const std::string& name,
                                       nlohmann::json input, const tools::ToolContext& context);

/// A loop's skills, system prompt and tools.
struct PreparedLoop {
    std::vector<skills::SkillEntry> skills;
    std::string system_prompt;
    prompt::ToolRegistry registry;
};

/// Throws errors::WendloopError AgentsMdRead when the instructions file cannot be read.
PreparedLoop prepare_loop(const config::AgentConfig& config, const std::shared_ptr<const chat::LlmClient>& client,
                          const std::shared_ptr<const skills::SkillSource>& source);

/// The machine of a prepared loop with the drivers' reserve and margin.
machine::MachineConfig machine_config(const config::AgentConfig& config, const PreparedLoop& prepared);

/// What the effects are carried out with.
struct DriveContext {
    const config::AgentConfig& config;  ///< the endpoint and key of every call
    const chat::LlmClient& client;
    const prompt::ToolRegistry& registry;
    const tools::ToolContext& tools;
};

/// The loop's emit step: where every event of the machine goes, in order.
using EmitStep = std::function<void(const machine::LoopEvent&)>;

/// Starts `machine` and drives it to its end. Each streamed event is fed as it is decoded and its
/// events are emitted before the next is fed; a reply that breaks off at a bad line has had the
/// events before it fed when the error is. Model calls are given up at the tool context's
/// deadline, and commands end by it; once it passed, throws errors::LoopStepError DeadlinePassed.
/// Throws std::logic_error when the machine refuses an input, a fault of this driver.
machine::RunOutcome drive_machine(machine::VessoyMachine& machine, const DriveContext& drive, const EmitStep& emit);

/// Runs the children of spawn_subagent as complete loops over the shared client and skill source;
/// their events stay inside the call.
tools::SubagentLoop subagent_loop(std::shared_ptr<const chat::LlmClient> client,
                                  std::shared_ptr<const skills::SkillSource> source);

}  // namespace plumewise::agents::runtime::loop
