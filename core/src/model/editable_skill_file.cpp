/*
 * Gives the canonical path of a skill's own SKILL.md when `file` leads to it and the skill is an
 * editable local one, and nullopt otherwise, also when either path cannot be resolved.
 */
#include "plumewise/core/model/editable_skill_file.hpp"

#include <system_error>

namespace plumewise::core::model {

namespace fs = std::filesystem;

std::optional<fs::path> editable_skill_file(const SkillDefinition& skill, const fs::path& file) {
    const auto* local = skill.origin.get_if<LocalOrigin>();
    if (local == nullptr || !local->editable) return std::nullopt;
    std::error_code failed;
    const fs::path canonical = fs::canonical(file, failed);
    if (failed) return std::nullopt;
    // Both sides are resolved, so a link or a `..` on the way to the same file still matches.
    const fs::path own = fs::canonical(local->path / "SKILL.md", failed);
    if (failed || canonical != own) return std::nullopt;
    return canonical;
}

}  // namespace plumewise::core::model
