#include "project_apply/registry_snapshot.hpp"

namespace plumewise::core::project_apply {

RegistrySnapshot RegistrySnapshot::take(const service::SkillManagement& registry, std::span<const std::string> ids) {
    RegistrySnapshot snapshot;
    for (const std::string& text : ids) {
        SkillId id = validate_skill_id(text);
        std::optional<SkillDefinition> definition = registry.get_skill(id);
        snapshot.entries_.emplace_back(std::move(id), std::move(definition));
    }
    return snapshot;
}

void RegistrySnapshot::restore(service::SkillManagement& registry) const {
    for (const auto& entry : entries_) {
        if (registry.get_skill(entry.first)) registry.remove_skill(entry.first);
        if (entry.second) registry.upsert_skill(*entry.second);
    }
}

}  // namespace plumewise::core::project_apply
