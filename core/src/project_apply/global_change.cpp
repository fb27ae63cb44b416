/*
 * Supplies the steps that a change to global skills is built from: a recovery folder for backups,
 * an undo, resolution against the lock, and the recording of results. Backups described by
 * GlobalBackupRecord go into the recovery folder, and sealing it writes an index and names the
 * folder in the writer lease. If the change fails, the same records, the lock snapshot and the
 * registry backup drive the undo. The folder deletes itself on destruction unless it is kept or a
 * marker still names it.
 */
#include "plumewise/core/project_apply/global_change.hpp"

#include <algorithm>
#include <iterator>
#include <cstdint>
#include <limits>
#include <system_error>

#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/model/core_file_write_io.hpp"
#include "plumewise/core/model/io_failure.hpp"
#include "plumewise/foundation/files/temp_folder.hpp"
#include "plumewise/core/project_state/managed_paths.hpp"
#include "plumewise/core/project_state/recovery_folder.hpp"
#include "plumewise/core/project_state/recovery_index.hpp"
#include "plumewise/core/resolution/resolution_runs.hpp"
#include "plumewise/core/service/plumewise_service.hpp"
#include "plumewise/core/time/utc_time.hpp"
#include "project_apply/unmoved_content.hpp"

namespace plumewise::core::project_apply {

namespace fs = std::filesystem;

namespace {

// The meaning of saved depends on the kind: for Copy it is the path of a backup folder, for Link
// it is the target the link pointed to. Empty keeps the default prior state, so the entry says
// there was nothing to bring back.
project_state::JournalEntry journal_entry(const GlobalBackupRecord& record) {
    project_state::JournalEntry entry{.path = record.destination, .prior = {}};
    switch (record.kind) {
    case GlobalBackupRecord::Kind::Empty:
        break;
    case GlobalBackupRecord::Kind::Copy:
        entry.prior = {.kind = project_state::PriorState::Kind::Directory, .backup = record.saved};
        break;
    case GlobalBackupRecord::Kind::Link:
        entry.prior = {.kind = project_state::PriorState::Kind::Symlink, .link_target = record.saved, .directory_link = true};
        break;
    }
    return entry;
}

}  // namespace

GlobalRecoveryFolder::GlobalRecoveryFolder(const fs::path& state_dir) {
    std::error_code error;
    path_ = foundation::files::create_private_folder(project_state::project_recovery_folder(state_dir), ".tmp", error);
    model::throw_if_failed(error);
}

// The order matters: the lock copy and the index are on disk before the lease names the folder, so
// a marker does not point at a folder that lacks its index. The copies that the records refer to
// must already exist when this is called.
void GlobalRecoveryFolder::seal(std::span<const GlobalBackupRecord> records, const GlobalLockSnapshot& lock,
                                project_state::WriterLease& lease) {
    std::vector<project_state::JournalEntry> entries;
    std::transform(records.begin(), records.end(), std::back_inserter(entries), journal_entry);
    // A lock that did not exist keeps the default prior, just as an Empty record does.
    project_state::JournalEntry lock_entry{.path = lock.path, .prior = {}};
    if (lock.present) {
        lock_entry.prior = {.kind = project_state::PriorState::Kind::File, .backup = path_ / "lock.file"};
        model::create_file_whole_or_io(lock_entry.prior.backup, lock.bytes);
    }
    entries.push_back(std::move(lock_entry));
    project_state::write_recovery_index(path_, entries);
    lease.name_recovery_folder(path_);
    markers_ = lease.recovery_markers();
}

// The marker is dropped before the files are deleted, so that no marker is left naming a folder
// that is gone. A folder that was not sealed has no markers and goes straight to deletion.
// Filesystem errors are swallowed, because a destructor must not throw.
GlobalRecoveryFolder::~GlobalRecoveryFolder() {
    if (kept_) return;
    if (markers_ && !markers_->drop(path_)) return;  // a marker that still names the backups keeps them
    std::error_code ignored;
    fs::remove_all(path_, ignored);
    fs::remove(path_.parent_path(), ignored);  // only when no other change's backups are left in it
}

// The flag is needed because empty bytes are ambiguous: with present set they restore an empty
// file, without it the file is removed.
void restore_global_lock_file(const fs::path& lock_path, const std::string& bytes, bool present) {
    if (present) {
        model::write_file_atomic_or_io(lock_path, bytes);
    } else {
        project_state::remove_path_no_follow(lock_path);
    }
}

// Returns nothing on success, or the text of the first ServiceError. The steps run as folders,
// lock file, registry, and a failure in one skips those after it.
std::optional<std::string> undo_global_change(std::span<const GlobalBackupRecord> records,
                                              const GlobalLockSnapshot& snapshot,
                                              const RegistrySnapshot& registry_backup,
                                              service::SkillManagement& registry) {
    try {
        restore_global_backups(records);
        restore_global_lock_file(snapshot.path, snapshot.bytes, snapshot.present);
        registry_backup.restore(registry);
    } catch (const ServiceError& failure) {
        return failure.what();
    }
    return std::nullopt;
}

// Joins the parts as given: "A", "; " and "B" give "A; B; recovery inputs retained at <folder>".
// It only builds the message, so the caller must see to it that the folder is really kept.
ServiceError global_recovery_failure(std::string_view error, std::string_view joiner, std::string_view failure,
                                     const fs::path& kept_folder) {
    return ServiceError::config(std::string(error) + std::string(joiner) + std::string(failure) +
                                "; recovery inputs retained at " + kept_folder.string());
}


resolution::LockedFacts global_locked_facts(const lock::GlobalLock& lock) {
    resolution::LockedFacts facts;
    for (const lock::GlobalLockedSkillEntry& entry : lock.skills) facts.insert_or_assign(entry.id, entry.resolved);
    return facts;
}

resolution::ResolutionOutcome resolve_global_roots(const std::vector<resolution::ResolutionRoot>& roots,
                                                  const lock::GlobalLock& lock, service::PlumewiseService& service,
                                                  bool isolated, bool offline) {
    // A global skill brings its whole closure: no depth limit.
    constexpr std::uint32_t unlimited = std::numeric_limits<std::uint32_t>::max();
    // Offline wins over isolated: with both set, the second branch runs on the caller's service.
    // Only an isolated online run resolves with a new one.
    resolution::ResolutionOutcome outcome =
        isolated && !offline
            ? resolution::resolve_with_new_service(roots, service.config(), service.repository_manager(),
                                                   global_locked_facts(lock), unlimited)
            : resolution::run_resolution(roots, service, global_locked_facts(lock), unlimited, offline);
    keep_locked_commits_of_unmoved_content(outcome.selected, locked_contents(lock));
    return outcome;
}

std::vector<std::string> global_change_labels(const resolution::SelectedSkill& skill,
                                              const lock::GlobalLockedSkillEntry* entry) {
    std::vector<std::string> labels;
    // A skill without a lock entry gets all three labels, and the null test comes first so that
    // entry is not dereferenced. Groups are not compared, so a change of groups alone gives an
    // empty list.
    if (!entry || entry->origin != skill.origin) labels.emplace_back("origin changed");
    if (!entry || entry->resolved != skill.resolved()) labels.emplace_back("resolved content changed");
    if (!entry || entry->dependencies != skill.dependencies) labels.emplace_back("dependency ownership changed");
    return labels;
}

void record_global_install(lock::GlobalLock& lock, const std::string& id, const resolution::SelectedSkill& skill,
                           const lock::Resolved& resolved) {
    const time::UtcTime now = time::utc_now();
    // An update leaves installed_at, last_checked_at and name as they were. A new entry uses the
    // same instant for installation and update, and has no check time yet.
    if (lock::GlobalLockedSkillEntry* entry = find_global_entry(lock, id)) {
        entry->origin = skill.origin;
        entry->resolved = resolved;
        entry->dependencies = skill.dependencies;
        entry->groups = skill.groups;
        entry->last_updated_at = now;
        return;
    }
    lock.skills.push_back({.id = id,
                           .name = id,
                           .origin = skill.origin,
                           .resolved = resolved,
                           .dependencies = skill.dependencies,
                           .groups = skill.groups,
                           .installed_at = now,
                           .last_checked_at = std::nullopt,
                           .last_updated_at = now});
}

void save_global_lock(const lock::GlobalLock& lock, const fs::path& lock_path) {
    with_context("Failed to save global lock: ", [&] { lock.save(lock_path); });
}

resolution::SelectedSkill& selected_skill(std::vector<resolution::SelectedSkill>& selected, std::string_view id) {
    // The id must be among the selected skills, since the search result is dereferenced without a
    // test. The reference points into the vector and lasts until that vector reallocates.
    return *std::find_if(selected.begin(), selected.end(), [&](const resolution::SelectedSkill& skill) { return skill.skill_id() == id; });
}

}  // namespace plumewise::core::project_apply
