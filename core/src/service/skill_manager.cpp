#include "plumewise/core/service/skill_manager.hpp"

#include <shared_mutex>

#include "plumewise/core/errors/errors.hpp"

namespace plumewise::core::service {

namespace {

template <typename T>
void replace_if_present(std::optional<T>& source, T& target) {
    if (source) target = std::move(*source);
}

template <typename T>
void replace_if_present(std::optional<T>& source, std::optional<T>& target) {
    if (source) target = std::move(source);
}

// Whether `loaded`, read from a skill's file, tells nothing new about `current`: the same file,
// saying the same, and not modified after the record was made. Modification times are coarse, so
// the file's facts are compared too.
bool still_describes(const model::SkillDefinition& loaded, const model::SkillDefinition& current) {
    return loaded.skill_file == current.skill_file && loaded.name == current.name &&
           loaded.description == current.description && loaded.author == current.author &&
           loaded.updated_at <= current.updated_at;
}

}  // namespace

model::SkillId SkillManager::register_skill(model::SkillDefinition skill) {
    std::unique_lock guard(lock_);
    if (skills_.contains(skill.id.str())) throw ServiceError::already_indexed(skill.id.str());
    model::SkillId id = skill.id;
    skills_.emplace(id.str(), std::move(skill));
    changed();
    return id;
}

model::SkillId SkillManager::upsert_skill(model::SkillDefinition skill) {
    std::unique_lock guard(lock_);
    model::SkillId id = skill.id;
    skills_.insert_or_assign(id.str(), std::move(skill));
    changed();
    return id;
}

std::optional<model::SkillDefinition> SkillManager::get_skill(const model::SkillId& id) const {
    std::shared_lock guard(lock_);
    auto found = skills_.find(id.str());
    if (found == skills_.end()) return std::nullopt;
    return found->second;
}

void SkillManager::update_skill(const model::SkillId& id, SkillUpdate update) {
    std::unique_lock guard(lock_);
    auto found = skills_.find(id.str());
    if (found == skills_.end()) throw ServiceError::skill_not_found(id.str());
    model::SkillDefinition& skill = found->second;
    if (update.origin) skill.origin = std::move(*update.origin);
    replace_if_present(update.name, skill.name);
    replace_if_present(update.description, skill.description);
    replace_if_present(update.version, skill.version);
    replace_if_present(update.author, skill.author);
    replace_if_present(update.commit_hash, skill.commit_hash);
    replace_if_present(update.fetched_at, skill.fetched_at);
    skill.updated_at = time::utc_now();
    changed();
}

void SkillManager::remove_skill(const model::SkillId& id) {
    std::unique_lock guard(lock_);
    if (skills_.erase(id.str()) == 0) throw ServiceError::skill_not_found(id.str());
    changed();
}

std::vector<model::SkillDefinition> SkillManager::list_skills() const {
    std::shared_lock guard(lock_);
    std::vector<model::SkillDefinition> skills;
    skills.reserve(skills_.size());
    for (const auto& [id, skill] : skills_) skills.push_back(skill);
    return skills;
}

std::shared_ptr<const RegistryRevision> SkillManager::snapshot() const {
    std::shared_lock guard(lock_);
    const std::lock_guard filling(snapshot_mutex_);
    if (!snapshot_) {
        auto taken = std::make_shared<RegistryRevision>();
        taken->revision = revision_;
        taken->records.reserve(skills_.size());
        for (const auto& [id, skill] : skills_) taken->records.push_back(skill);
        snapshot_ = std::move(taken);
    }
    return snapshot_;
}

bool SkillManager::replace_loaded_skills(std::vector<model::SkillDefinition> loaded) {
    std::unique_lock guard(lock_);
    std::unordered_map<std::string, model::SkillDefinition> next;
    for (model::SkillDefinition& skill : loaded) {
        const auto current = skills_.find(skill.id.str());
        const bool keep = current != skills_.end() && still_describes(skill, current->second);
        std::string id = skill.id.str();
        next.emplace(std::move(id), keep ? current->second : std::move(skill));
    }
    if (next == skills_) return false;
    skills_ = std::move(next);
    changed();
    return true;
}

void SkillManager::changed() {
    ++revision_;
    const std::lock_guard filling(snapshot_mutex_);
    snapshot_.reset();
}

}  // namespace plumewise::core::service
