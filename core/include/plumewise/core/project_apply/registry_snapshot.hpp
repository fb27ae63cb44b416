#pragma once

// The in-memory registrations of the skills an apply touches, taken before it changes anything,
// so that a failed apply can put the registry back beside the files.

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "plumewise/core/model/skill_definition.hpp"
#include "plumewise/core/service/skill_manager.hpp"

namespace plumewise::core::project_apply {

class RegistrySnapshot {
public:
    /// What `registry` holds for each id, in the given order. Throws ServiceError for an invalid id.
    static RegistrySnapshot take(const service::SkillManagement& registry, std::span<const std::string> ids);

    /// Makes each id's registration what it was: the current one goes, the recorded one comes
    /// back. Throws at the first failure.
    void restore(service::SkillManagement& registry) const;

    /// Removes each id that held a registration when the snapshot was taken. Throws ServiceError.
    void remove_recorded(service::SkillManagement& registry) const;

    /// restore, going on past failures: returns their texts, in order, empty when all went well.
    std::vector<std::string> restore_each(service::SkillManagement& registry) const;

private:
    std::vector<std::pair<model::SkillId, std::optional<model::SkillDefinition>>> entries_;
};

}  // namespace plumewise::core::project_apply
