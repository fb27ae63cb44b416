#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "plumewise/core/model/skill_definition.hpp"
#include "plumewise/core/search/context_resolver.hpp"

namespace plumewise::core::search {

/// The content member of `mode` for a registered skill: its SKILL.md's preview or whole text.
/// None, with a warning, when the file lies outside the skills root (an editable local skill's
/// own SKILL.md excepted), is missing, cannot be read, is not UTF-8, or is too large for "full".
std::optional<std::string> skill_content(const std::filesystem::path& skills_root, const model::SkillDefinition& skill,
                                         ContentMode mode);

}  // namespace plumewise::core::search
