#pragma once

// Where an agent's skills go in a project, and the one function that places a skill there.

#include <filesystem>
#include <string_view>

#include "plumewise/agents/sdk/catalog/agent_catalog.hpp"

namespace plumewise::agents::sdk::placement {

/// Throws catalog::SkillDeployError InvalidSkillName unless `name` is a skill identifier ("name" or
/// "scope/name"), the only names agent_skill_path joins to a folder.
void check_skill_name(std::string_view name);

/// Places `skill_md` as root/<skills folder of the agent>/<skill_name>/SKILL.md, replacing any
/// earlier folder of that name whole, and returns the file's path. The name must be a skill
/// identifier ("name" or "scope/name"), so the folder always lies below the skills folder; a link
/// standing there is removed, never followed. Throws catalog::SkillDeployError: AgentNotFound, Unsupported
/// (an agent without a skills folder), InvalidSkillName (nothing touched), Filesystem (what was
/// done stays).
std::filesystem::path agent_skill_path(std::string_view key, const std::filesystem::path& root,
                                       std::string_view skill_name, std::string_view skill_md);

}  // namespace plumewise::agents::sdk::placement
