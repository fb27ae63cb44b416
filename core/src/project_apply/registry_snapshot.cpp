/*
 * Remembers what the registry held for a list of ids, so that a later change to them can be
 * undone. Each entry pairs an id with its definition, or with none if the registry had no such
 * skill, and the restoring methods bring the registry back to that state entry by entry.
 */
#include "plumewise/core/project_apply/registry_snapshot.hpp"

#include "plumewise/core/errors/errors.hpp"

namespace plumewise::core::project_apply {

namespace {

// Whatever is registered now goes first. An id recorded without a definition therefore ends up
// absent, and a recorded one is inserted afresh rather than over a newer definition.
void restore_entry(service::SkillManagement& registry, const std::pair<model::SkillId, std::optional<model::SkillDefinition>>& entry) {
    if (registry.get_skill(entry.first)) registry.remove_skill(entry.first);
    if (entry.second) registry.upsert_skill(*entry.second);
}

}  // namespace

RegistrySnapshot RegistrySnapshot::take(const service::SkillManagement& registry, std::span<const std::string> ids) {
    RegistrySnapshot snapshot;
    for (const std::string& text : ids) {
        model::SkillId id = model::validate_skill_id(text);
        std::optional<model::SkillDefinition> definition = registry.get_skill(id);
        snapshot.entries_.emplace_back(std::move(id), std::move(definition));
    }
    return snapshot;
}

void RegistrySnapshot::restore(service::SkillManagement& registry) const {
    for (const auto& entry : entries_) restore_entry(registry, entry);
}

// Ids that had no definition when the snapshot was taken are skipped.
void RegistrySnapshot::remove_recorded(service::SkillManagement& registry) const {
    for (const auto& entry : entries_) {
        if (entry.second) registry.remove_skill(entry.first);
    }
}

// Unlike restore, a ServiceError on one entry does not stop the rest: its message is collected and
// the loop goes on. Other exceptions still propagate.
std::vector<std::string> RegistrySnapshot::restore_each(service::SkillManagement& registry) const {
    std::vector<std::string> failures;
    for (const auto& entry : entries_) {
        try {
            restore_entry(registry, entry);
        } catch (const ServiceError& error) {
            failures.emplace_back(error.what());
        }
    }
    return failures;
}

}  // namespace plumewise::core::project_apply
