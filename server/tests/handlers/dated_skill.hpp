#pragma once

// A registered skill as the handler tests list it: created on a fixed day, updated a quarter
// second later, its file in its folder of the skills folder unless given.

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>

#include "plumewise/core/model/skill_definition.hpp"

namespace plumewise::server::handlers::test {

inline core::model::SkillDefinition skill(const std::string& id, core::model::Origin origin,
                                          std::filesystem::path skill_file = "") {
    using namespace std::chrono;
    const core::time::UtcTime created = core::time::UtcTime(sys_days(year(2024) / 5 / 1)) + 12h;
    return core::model::SkillDefinition{
        .id = core::model::validate_skill_id(id),
        .name = id,
        .description = "About " + id,
        .version = "1.0.0",
        .created_at = created,
        .updated_at = created + 250ms,
        .skill_file = skill_file.empty() ? std::filesystem::path("/p/skills") / id / "SKILL.md" : skill_file,
        .origin = std::move(origin)};
}

}  // namespace plumewise::server::handlers::test
