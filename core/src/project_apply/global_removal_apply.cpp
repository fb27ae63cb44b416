// The global removal under the writer lease: the second plan and its re-check against the one the
// user confirmed, the journal, the registry, the lock and the folders, and the way back.

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/project_apply/global_removal.hpp"
#include "plumewise/core/project_state/file_rollback.hpp"
#include "plumewise/core/project_state/managed_paths.hpp"
#include "plumewise/core/project_state/state_change.hpp"
#include "plumewise/core/project_state/writer_lease.hpp"
#include "plumewise/foundation/text/join.hpp"
#include "project_apply/global_removal_seams.hpp"
#include "project_apply/lease_labels.hpp"
#include "plumewise/core/project_apply/registry_snapshot.hpp"
#include "plumewise/core/project_apply/removal_closure.hpp"

namespace plumewise::core::project_apply {

namespace fs = std::filesystem;
using project_state::FileRollback;
using project_state::LeaseHold;
using project_state::RestoreError;
using project_state::WriterLease;

namespace {

/// The lock and the plan as read and made under the lease.
struct LeasedState {
    lock::GlobalLock lock;
    ProjectRemovalPlan plan;
};

/// The second plan must be the confirmed one, and the lock must still hold the bytes read before
/// the lease: another writer in between may have changed what the plan does not show.
LeasedState replan_under_lease(const GlobalLockSnapshot& snapshot, const fs::path& skills_dir,
                               std::span<const std::string> requested, const ProjectRemovalPlan& confirmed) {
    const GlobalLockSnapshot now = read_global_lock_snapshot(snapshot.path);
    LeasedState state{.lock = load_global_lock_or_empty(now), .plan = {}};
    state.plan = plan_global_skill_removal(state.lock, requested);
    reclassify_present_global_folders(state.plan, skills_dir);
    if (state.plan != confirmed || now.bytes != snapshot.bytes) {
        throw ServiceError::config("global-skills.lock changed after removal planning; retry");
    }
    verify_global_deletions(skills_dir, state.lock, state.plan.folder_removals);
    return state;
}

/// The lock first, the folders last: a removal cut short among the deletions leaves a lock that no
/// longer names the folders being deleted.
void write_removal(const fs::path& lock_path, const fs::path& skills_dir, LeasedState& state) {
    const IdSet leaving(state.plan.lock_removals.begin(), state.plan.lock_removals.end());
    state.lock.covered_roots = state.plan.retained_roots;
    std::erase_if(state.lock.skills, [&](const lock::GlobalLockedSkillEntry& entry) { return leaving.contains(entry.id); });
    with_context("Failed to save global lock: ", [&] { state.lock.save(lock_path); });
    for (const std::string& id : state.plan.folder_removals) {
        project_state::remove_installed_skill_folder(skills_dir, id);
    }
}

ServiceError with_recovery_failure(const ServiceError& error, std::string_view what, const std::string& failure) {
    return ServiceError::config(std::string(error.what()) + "; " + std::string(what) + " recovery failed: " + failure);
}

/// Puts the files back, then the registry, and throws what is left of `error`. The lease is
/// released only when the files are back: after a failed restore its markers stay for a person,
/// with the journal's backups, which the error names.
[[noreturn]] void recover(FileRollback journal, WriterLease lease, const RegistrySnapshot& registry_backup,
                          service::SkillManagement& registry, const ServiceError& error) {
    ServiceError current = error;
    try {
        project_state::undo_failed_change(std::move(journal), LeaseHold(std::move(lease)));
    } catch (const RestoreError& restore) {
        current = with_recovery_failure(current, "global removal", restore.what());
    } catch (const ServiceError& release) {
        current = release;
    }
    const std::vector<std::string> failures = registry_backup.restore_each(registry);
    if (!failures.empty()) current = with_recovery_failure(current, "global registry", foundation::text::join(failures, "; "));
    throw current;
}

}  // namespace

ProjectRemovalPlan remove_global_skills(const fs::path& lock_path, const fs::path& skills_dir,
                                        std::span<const std::string> requested, const ProjectRemovalPlan& confirmed,
                                        service::SkillManagement& registry) {
    return remove_global_skills(lock_path, skills_dir, requested, confirmed, registry, GlobalRemovalSeams{});
}

ProjectRemovalPlan remove_global_skills(const fs::path& lock_path, const fs::path& skills_dir,
                                        std::span<const std::string> requested, const ProjectRemovalPlan& confirmed,
                                        service::SkillManagement& registry, const GlobalRemovalSeams& seams) {
    if (!confirmed.changes_anything()) return confirmed;
    const GlobalLockSnapshot snapshot = read_global_lock_snapshot(lock_path);
    if (!lock_path.has_parent_path()) throw ServiceError::config("global-skills.lock has no parent directory");
    if (seams.before_lease) seams.before_lease();

    WriterLease lease = WriterLease::acquire(lock_path.parent_path(), skills_dir, kGlobalRemovalLease);
    std::optional<LeasedState> state;
    std::optional<FileRollback> journal;
    std::optional<RegistrySnapshot> registry_backup;
    try {
        state = replan_under_lease(snapshot, skills_dir, requested, confirmed);
        journal = FileRollback::capture(lock_path.parent_path(), skills_dir, state->plan.folder_removals, lock_path, &lease);
        registry_backup = RegistrySnapshot::take(registry, state->plan.folder_removals);
    } catch (...) {
        journal.reset();  // nothing was changed: its backups go
        std::move(lease).release();  // a failed release replaces the error
        throw;
    }

    try {
        if (seams.before_changes) seams.before_changes();
        registry_backup->remove_recorded(registry);
        write_removal(lock_path, skills_dir, *state);
    } catch (const ServiceError& error) {
        recover(std::move(*journal), std::move(lease), *registry_backup, registry, error);
    }
    journal.reset();
    std::move(lease).release();
    return state->plan;
}

}  // namespace plumewise::core::project_apply
