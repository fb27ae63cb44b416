#pragma once

#include <string>
#include <vector>

#include "plumewise/agents/runtime/config/agent_config.hpp"
#include "plumewise/agents/runtime/skills/skill_source.hpp"

namespace plumewise::agents::runtime::prompt {

inline constexpr std::string_view kStandardPrompt =
    "You are a helpful AI agent. Complete the requested task carefully and accurately.";

/// The persona's prompt, the standard sentence, the instructions file and the skills block,
/// joined by blank lines. Throws errors::WendloopError AgentsMdRead when the instructions file
/// cannot be read.
std::string build_system_prompt(const config::AgentConfig& config, const std::vector<skills::SkillEntry>& skills);

}  // namespace plumewise::agents::runtime::prompt
