#pragma once

#include <filesystem>
#include <optional>

#include "plumewise/core/model/skill_definition.hpp"

namespace plumewise::core::model {

/// The canonical form of `file` when `skill` is an editable local skill and `file` is that
/// skill's own SKILL.md; none otherwise. Such a skill may live outside the skills folder, and
/// this is the one file of it that may then be read.
std::optional<std::filesystem::path> editable_skill_file(const SkillDefinition& skill,
                                                         const std::filesystem::path& file);

}  // namespace plumewise::core::model
