// A global update under the writer lease: the re-checks, one backup per changed entry, the installs
// that go on past a failure, the removals, the lock, and the rollback of a fatal step.

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>

#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/placement/place_skill.hpp"
#include "plumewise/core/project_apply/global_change.hpp"
#include "plumewise/core/project_apply/global_guards.hpp"
#include "plumewise/core/project_apply/global_update.hpp"
#include "plumewise/core/project_apply/registry_snapshot.hpp"
#include "plumewise/core/project_state/managed_paths.hpp"
#include "plumewise/core/project_state/writer_lease.hpp"
#include "plumewise/core/service/plumewise_service.hpp"
#include "plumewise/foundation/process/run_cancellation.hpp"

#include "project_apply/lease_labels.hpp"

namespace plumewise::core::project_apply {

namespace fs = std::filesystem;
using resolution::SelectedSkill;

namespace {

// The ids come out in entry order, with repeats left in. The backups are made from this list one
// by one, which is what lets install_entries pair a record with its entry by counting.
std::vector<std::string> changed_ids(const std::vector<GlobalUpdateEntry>& entries) {
    std::vector<std::string> ids;
    for (const GlobalUpdateEntry& entry : entries) {
        if (!entry.changes.empty()) ids.push_back(entry.id);
    }
    return ids;
}

// An unset callback is skipped, so a caller may leave a progress hook empty.
void notify(const std::function<void(const std::string&)>& callback, const std::string& id) {
    if (callback) callback(id);
}

/// The apply's state under the lease.
struct UpdateRun {
    // The lock inside the plan is edited in place as entries succeed, and written to disk once at
    // the end.
    GlobalUpdatePlan& plan;
    service::PlumewiseService& service;
    const GlobalUpdateProgress& progress;
    const GlobalUpdateSeams& seams;
    std::vector<GlobalBackupRecord> backups;  ///< one per changed entry, in entry order
    // Starts with a copy of the plan's entries. The loops mark and clear these copies, so
    // plan.entries keeps what was planned.
    GlobalUpdateOutcome outcome;
    // Set when a failed install could not be undone. The update still goes on and saves the lock,
    // but the backups and the lease markers are then kept.
    bool entry_restore_failed = false;
};

/// A failed install may have half-replaced its folder: it is put back, with its registration,
/// before the loop goes on. False when that did not work.
bool put_entry_back(const GlobalBackupRecord& backup, const RegistrySnapshot& registration,
                    service::SkillManagement& registry) {
    try {
        // The restore takes a list of records, so the single one is passed as a span of length
        // one. If the folder cannot be put back, the registration is not touched either.
        restore_global_backups(std::span(&backup, 1));
        registration.restore(registry);
    } catch (const ServiceError&) {
        return false;
    }
    return true;
}

// Installs the changed entries one after another. A failed placement is noted and the loop goes
// on, while a repeated id or a cancelled run leaves the loop as an exception and undoes the whole
// update.
void install_entries(UpdateRun& run) {
    service::SkillManagement& registry = *run.service.skill_manager();
    IdSet applied;
    std::size_t backup = 0;
    std::size_t installs = 0;
    for (GlobalUpdateEntry& entry : run.outcome.entries) {
        if (entry.changes.empty()) continue;
        // The counter must move for each entry with changes, removals included, because those have
        // a backup too. With A changed, B unchanged, C a removal and D changed, the records are
        // A=0, C=1, D=2. Counting after the removal check would give D the record of C.
        const GlobalBackupRecord& record = run.backups[backup++];
        if (entry.removal) continue;
        // A second entry with the same id would find its content already moved out by the first.
        // The throw is outside the try below, so it counts as fatal and not as one entry's
        // failure.
        if (!applied.insert(entry.id).second) {
            throw ServiceError::config("Global update plan for '" + entry.id + "' was already applied");
        }
        SelectedSkill& skill = selected_skill(run.plan.resolved.selected, entry.id);
        // Taken afresh for this id just before its install, so that putting the entry back leaves
        // the registrations of earlier successful installs alone.
        const RegistrySnapshot registration = RegistrySnapshot::take(registry, std::vector{entry.id});
        // Not one entry's failure: the whole update is put back.
        foundation::process::stop_if_run_cancelled();
        try {
            if (run.seams.before_install) run.seams.before_install(++installs);
            const lock::Resolved resolved =
                placement::place_installed_skill({std::move(skill.installed), run.service, true}).resolved;
            // The lock entry is recorded only after the placement returned, so a placement that
            // fails leaves the old entry in the lock.
            record_global_install(run.plan.scope.lock, entry.id, skill, resolved);
        } catch (const std::exception& error) {
            run.outcome.failures.push_back(entry.id + ": " + error.what());
            if (!put_entry_back(record, registration, registry)) run.entry_restore_failed = true;
            continue;
        }
        ++run.outcome.updated;
        notify(run.progress.updated, entry.id);
    }
}

// Must run after the installs, since a single failure there keeps every removal back. A skill that
// failed to update stays at its old revision, which may still need a dependency the new resolution
// dropped.
void remove_unreachable(UpdateRun& run) {
    service::SkillManagement& registry = *run.service.skill_manager();
    for (GlobalUpdateEntry& entry : run.outcome.entries) {
        if (!entry.removal) continue;
        if (!run.outcome.failures.empty()) {
            entry.retained = true;
            // With its changes cleared the entry no longer reads as changed in the outcome; the
            // removal and retained flags together tell that it was spared.
            entry.changes.clear();
            notify(run.progress.retained, entry.id);
            continue;
        }
        // Nothing is caught here: a failed deletion or deregistration reaches apply_global_update,
        // which undoes the finished installs as well.
        project_state::remove_installed_skill_folder(run.plan.skills_dir, entry.id);
        registry.remove_skill(model::validate_skill_id(entry.id));
        std::erase_if(run.plan.scope.lock.skills,
                      [&](const lock::GlobalLockedSkillEntry& locked) { return locked.id == entry.id; });
        ++run.outcome.removed;
        notify(run.progress.removed, entry.id);
    }
}

void change_global_skills(UpdateRun& run) {
    install_entries(run);
    remove_unreachable(run);
    // The lock is left unwritten when nothing took effect. With two failed installs and one
    // planned removal, updated is 0 and the removal is retained, so removed is 0 too.
    if (run.outcome.updated + run.outcome.removed == 0) return;
    if (run.seams.before_lock_save) run.seams.before_lock_save();
    save_global_lock(run.plan.scope.lock, run.plan.scope.snapshot.path);
}

}  // namespace

// Returns normally even when single entries failed; those are listed in the outcome's failures. It
// throws when a check refuses the state, when the run is cancelled or when a fatal step was rolled
// back.
GlobalUpdateOutcome apply_global_update(GlobalUpdatePlan plan, service::PlumewiseService& service,
                                        const GlobalUpdateProgress& progress, const GlobalUpdateSeams& seams) {
    const GlobalLockSnapshot& snapshot = plan.scope.snapshot;
    if (!snapshot.path.has_parent_path()) throw ServiceError::config("Global lock has no state directory");
    const fs::path state_dir = snapshot.path.parent_path();
    service::SkillManagement& registry = *service.skill_manager();
    const std::vector<std::string> changed = changed_ids(plan.entries);
    // The registrations as they were before the installs, for undoing the update as a whole.
    const RegistrySnapshot registry_backup = RegistrySnapshot::take(registry, changed);
    if (seams.before_lease) seams.before_lease();

    project_state::WriterLease lease = project_state::WriterLease::acquire(state_dir, plan.skills_dir, kGlobalUpdateLease);
    UpdateRun run{.plan = plan, .service = service, .progress = progress, .seams = seams, .backups = {},
                  .outcome = {.entries = plan.entries}};
    std::optional<GlobalRecoveryFolder> recovery;
    try {
        const GlobalLockSnapshot now = read_global_lock_snapshot(snapshot.path);
        // Presence is compared besides the bytes, so a lock that vanished or appeared since
        // planning counts as a change whatever its bytes say.
        if (now.present != snapshot.present || now.bytes != snapshot.bytes) {
            throw ServiceError::config("Global state changed while the update was being planned; retry the command");
        }
        // Planning made this check already. It is repeated because a folder can change without any
        // change to the lock's bytes.
        check_global_destinations(plan.scope.lock, IdSet(changed.begin(), changed.end()), plan.skills_dir);
        recovery.emplace(state_dir);
        for (const std::string& id : changed) {
            const fs::path destination = project_state::resolve_skill_install_path(plan.skills_dir, id).skill_dir;
            // The current size is passed before the record is appended, so the backups are
            // numbered 0, 1, 2 in the order of the changed ids.
            run.backups.push_back(back_up_global_destination(destination, recovery->path(), run.backups.size()));
        }
        // Sealing takes the finished list of records, so it follows the loop, and it comes before
        // the first change to a skill folder.
        recovery->seal(run.backups, snapshot, lease);
    } catch (...) {
        recovery.reset();  // nothing was changed: the backups serve nobody
        std::move(lease).release();
        throw;
    }

    try {
        change_global_skills(run);
        // A cancellation seen here still undoes everything, even though the lock has been saved by
        // now.
        foundation::process::stop_if_run_cancelled();
    } catch (const std::exception& error) {
        // An empty result means that the undo worked: the backups can go, the lease is released
        // and the first error is thrown on unchanged.
        if (const auto failure = undo_global_change(run.backups, snapshot, registry_backup, registry)) {
            recovery->keep();
            lease.require_recovery();  // dropped without release: its markers stay for a person
            throw global_recovery_failure(error.what(), "; global update rollback also failed: ", *failure,
                                          recovery->path());
        }
        recovery.reset();
        std::move(lease).release();
        throw;
    }
    if (run.entry_restore_failed) {
        // A failed entry is neither in its old state nor its new one: keep its backup and the
        // markers, and let the caller name the folder.
        recovery->keep();
        run.outcome.retained_backups = recovery->path();
        lease.require_recovery();
        return std::move(run.outcome);
    }
    recovery.reset();
    std::move(lease).release();
    // The outcome is a member of run, which a return statement does not move by itself, so the
    // explicit move avoids copying it.
    return std::move(run.outcome);
}

}  // namespace plumewise::core::project_apply
