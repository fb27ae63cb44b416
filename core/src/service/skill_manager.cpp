/*
 * Keeps the skill records in one vector, with a map from identifier to position, and hands them
 * out as shared, numbered revisions. Readers take the lock shared. Calls that change single
 * records take it exclusively, get the records through a copy-on-write step and end by raising the
 * revision number, while a bulk reload builds a whole new revision and swaps it in. A snapshot
 * taken earlier therefore keeps its records and its number. Map and vector must change together,
 * since a lookup uses the stored position without checking it.
 */
#include "plumewise/core/service/skill_manager.hpp"

#include <shared_mutex>

#include "plumewise/core/errors/errors.hpp"

namespace plumewise::core::service {

namespace {

template <typename T>
void replace_if_present(std::optional<T>& source, T& target) {
    if (source) target = std::move(*source);
}

// Chosen when the record's field is itself optional. An absent source leaves the field alone, so
// an update through this overload can set such a field but not empty it.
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
    // Checked before writable(), so a refused duplicate neither copies the records nor raises the
    // revision.
    if (positions_.contains(skill.id.str())) throw ServiceError::already_indexed(skill.id.str());
    // Copied before the record is moved away, since the map entry and the result still need it.
    model::SkillId id = skill.id;
    std::vector<model::SkillDefinition>& records = writable();
    records.push_back(std::move(skill));
    positions_.emplace(id.str(), records.size() - 1);
    changed();
    return id;
}

void SkillManager::make_room(std::size_t more) {
    std::unique_lock guard(lock_);
    // Records a snapshot still holds stay as they are: the next change copies them anyway.
    if (current_.use_count() > 1) return;
    // Only capacity grows here, so the revision number stays as it is.
    std::vector<model::SkillDefinition>& records = current_->records;
    records.reserve(records.size() + more);
    positions_.reserve(positions_.size() + more);
}

model::SkillId SkillManager::upsert_skill(model::SkillDefinition skill) {
    std::unique_lock guard(lock_);
    model::SkillId id = skill.id;
    std::vector<model::SkillDefinition>& records = writable();
    // A known identifier keeps its position, so the list order and the map stay valid; only a new
    // one is appended.
    if (const auto found = positions_.find(id.str()); found != positions_.end()) {
        records[found->second] = std::move(skill);
    } else {
        records.push_back(std::move(skill));
        positions_.emplace(id.str(), records.size() - 1);
    }
    changed();
    return id;
}

std::optional<model::SkillDefinition> SkillManager::get_skill(const model::SkillId& id) const {
    std::shared_lock guard(lock_);
    const auto found = positions_.find(id.str());
    if (found == positions_.end()) return std::nullopt;
    return current_->records[found->second];
}

void SkillManager::update_skill(const model::SkillId& id, SkillUpdate update) {
    std::unique_lock guard(lock_);
    const auto found = positions_.find(id.str());
    if (found == positions_.end()) throw ServiceError::skill_not_found(id.str());
    // writable() may put a copy in place of the records, so the reference has to come from its
    // result. The copy keeps the order, which leaves the found position valid.
    model::SkillDefinition& skill = writable()[found->second];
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
    const auto found = positions_.find(id.str());
    if (found == positions_.end()) throw ServiceError::skill_not_found(id.str());
    const std::size_t position = found->second;
    positions_.erase(found);
    // The last record takes the removed one's place.
    std::vector<model::SkillDefinition>& records = writable();
    // With a, b, c and a removed, c moves to position 0, its map entry becomes 0 and the vacated
    // last slot is dropped. Removing c itself skips the move, which would be onto itself and would
    // enter c in the map again.
    if (position + 1 != records.size()) {
        records[position] = std::move(records.back());
        positions_[records[position].id.str()] = position;
    }
    records.pop_back();
    changed();
}

std::vector<model::SkillDefinition> SkillManager::list_skills() const {
    std::shared_lock guard(lock_);
    return current_->records;
}

std::shared_ptr<const RegistryRevision> SkillManager::snapshot() const {
    std::shared_lock guard(lock_);
    return current_;
}

bool SkillManager::replace_loaded_skills(std::vector<model::SkillDefinition> loaded) {
    std::unique_lock guard(lock_);
    auto next = std::make_shared<RegistryRevision>();
    next->records.reserve(loaded.size());
    std::unordered_map<std::string, std::size_t> next_positions;
    // Compared before repeats drop out: a, b, a loaded over a, b, c passes here with 3 against 3,
    // and the size check after the loop finds 2 against 3.
    bool same = loaded.size() == current_->records.size();
    for (model::SkillDefinition& skill : loaded) {
        // The first record of an id counts, as ever.
        if (!next_positions.emplace(skill.id.str(), next->records.size()).second) continue;
        const auto current = positions_.find(skill.id.str());
        const model::SkillDefinition* present = current == positions_.end() ? nullptr : &current_->records[current->second];
        // A kept record is copied whole, so fields that still_describes does not compare, such as
        // the origin, survive the reload.
        const bool keep = present && still_describes(skill, *present);
        same = same && present && (keep || *present == skill);
        next->records.push_back(keep ? *present : std::move(skill));
    }
    // Repeated ids leave fewer records than loaded: the sizes tell whether one went.
    if (same && next->records.size() == current_->records.size()) return false;
    // Carries the old number on, so that changed() makes it one higher: 7 becomes 8.
    next->revision = current_->revision;
    current_ = std::move(next);
    positions_ = std::move(next_positions);
    changed();
    return true;
}

// Call it under the exclusive lock and before changed(), so that the new number lands on the copy
// and not on a revision that a snapshot holds.
std::vector<model::SkillDefinition>& SkillManager::writable() {
    // Under the exclusive lock only snapshots handed out can hold the records too; they only let go.
    if (current_.use_count() > 1) current_ = std::make_shared<RegistryRevision>(*current_);
    return current_->records;
}

void SkillManager::changed() { ++current_->revision; }

}  // namespace plumewise::core::service
