#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "plumewise/core/model/skill_definition.hpp"
#include "plumewise/core/runtime/fair_shared_mutex.hpp"

namespace plumewise::core::service {

/// The fields update_skill replaces; an absent field leaves the record's own alone. An update
/// cannot make author, commit_hash or fetched_at absent again.
struct SkillUpdate {
    std::optional<model::Origin> origin;
    std::optional<std::string> name;
    std::optional<std::string> description;
    std::optional<std::string> version;
    std::optional<std::string> author;
    std::optional<std::string> commit_hash;
    std::optional<time::UtcTime> fetched_at;
};

/// Every record of a registry as it was at one revision.
struct RegistryRevision {
    /// Grows with every change of the records: two snapshots of one revision hold the same.
    std::uint64_t revision = 0;
    std::vector<model::SkillDefinition> records;
};

/// A registry of loaded skills, one record per id. Results are copies; failures are
/// ServiceError carrying the id.
class SkillManagement {
public:
    virtual ~SkillManagement() = default;

    /// Inserts the record unless its id is present (ServiceError AlreadyIndexed).
    virtual model::SkillId register_skill(model::SkillDefinition skill) = 0;
    /// Makes room for `more` records beyond the present ones, so that registering them one by one
    /// moves no record and takes no new memory each time the list outgrows its room.
    virtual void make_room(std::size_t more) = 0;
    /// Inserts the record, replacing any record under its id.
    virtual model::SkillId upsert_skill(model::SkillDefinition skill) = 0;
    virtual std::optional<model::SkillDefinition> get_skill(const model::SkillId& id) const = 0;
    /// Applies the present fields and stamps updated_at with the current time, also when no field
    /// is present; ServiceError SkillNotFound for an unknown id.
    virtual void update_skill(const model::SkillId& id, SkillUpdate update) = 0;
    /// ServiceError SkillNotFound for an unknown id.
    virtual void remove_skill(const model::SkillId& id) = 0;
    /// Every record, in an order callers must not rely on.
    virtual std::vector<model::SkillDefinition> list_skills() const = 0;
    /// Every record, in the order of list_skills, shared and unchanging: the same snapshot is
    /// handed out until the records change.
    virtual std::shared_ptr<const RegistryRevision> snapshot() const = 0;
    /// Replaces every record with `loaded` (a fresh scan of the skills folder, one record per id)
    /// in one change. A current record stays instead of its loaded one when both name the same
    /// SKILL.md, with the same name, description and author, and the loaded one is not newer (its
    /// updated_at, the file's modification time, is not after the current one's), so what an
    /// install recorded beyond the file, such as its origin, survives. Returns whether anything
    /// changed; only then does the revision grow.
    virtual bool replace_loaded_skills(std::vector<model::SkillDefinition> loaded) = 0;
};

/// The in-memory registry of the core service. Readers run together; each write holds the lock
/// alone for its whole check and change; waiters are served in arrival order.
class SkillManager final : public SkillManagement {
public:
    model::SkillId register_skill(model::SkillDefinition skill) override;
    void make_room(std::size_t more) override;
    model::SkillId upsert_skill(model::SkillDefinition skill) override;
    std::optional<model::SkillDefinition> get_skill(const model::SkillId& id) const override;
    void update_skill(const model::SkillId& id, SkillUpdate update) override;
    void remove_skill(const model::SkillId& id) override;
    std::vector<model::SkillDefinition> list_skills() const override;
    std::shared_ptr<const RegistryRevision> snapshot() const override;
    bool replace_loaded_skills(std::vector<model::SkillDefinition> loaded) override;

private:
    // Called with the exclusive lock held.
    /// The records to change in place: copied first while a snapshot handed out still holds them.
    std::vector<model::SkillDefinition>& writable();
    void changed();

    mutable runtime::FairSharedMutex lock_;
    /// The records themselves, handed out as the snapshot: a snapshot costs no copy, and a change
    /// copies them only while an earlier snapshot is still held. Never null.
    std::shared_ptr<RegistryRevision> current_ = std::make_shared<RegistryRevision>();
    std::unordered_map<std::string, std::size_t> positions_;  ///< by id, into current_->records
};

}  // namespace plumewise::core::service
