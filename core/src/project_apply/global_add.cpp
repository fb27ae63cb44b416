/*
 * Adds skills to the global installation in two stages. Planning reads the lock, resolves the
 * requested origins, refuses conflicts and lists the changes of each selected skill without
 * writing the lock. Applying takes the writer lease, checks that the lock is still the one that
 * was planned against, backs up the destinations, and then installs and saves. A failure during
 * the change is undone from the backups and the two snapshots; if the undo fails as well, the
 * backups and the lease markers are kept for manual recovery.
 */
#include "plumewise/core/project_apply/global_add.hpp"

#include <algorithm>
#include <exception>
#include <utility>

#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/placement/place_skill.hpp"
#include "plumewise/core/project_apply/global_change.hpp"
#include "plumewise/core/project_apply/global_guards.hpp"
#include "plumewise/core/project_apply/registry_snapshot.hpp"
#include "plumewise/core/project_state/managed_paths.hpp"
#include "plumewise/core/project_state/writer_lease.hpp"
#include "plumewise/core/service/plumewise_service.hpp"
#include "plumewise/foundation/containers/sort_unique.hpp"
#include "plumewise/foundation/process/run_cancellation.hpp"

#include "project_apply/lease_labels.hpp"

namespace plumewise::core::project_apply {

namespace fs = std::filesystem;
using resolution::SelectedSkill;

namespace {

// Shared by the code that writes this label and by needs_install, which ignores it; a different
// spelling in either place would make a change of groups trigger an install.
constexpr std::string_view kGroupsChanged = "groups changed";

std::vector<resolution::ResolutionRoot> add_roots(const GlobalAddRequest& request) {
    std::vector<resolution::ResolutionRoot> roots;
    for (const model::Origin& origin : request.origins) {
        // A repository origin names its skill, which is passed on as the expected id; for other
        // origins the id is left open.
        const auto* repository = origin.get_if<model::RepositoryOrigin>();
        roots.push_back({.origin = origin,
                         .groups = request.groups,
                         .skill_id = repository ? std::optional(repository->skill) : std::nullopt,
                         .new_source = install::NewSource::Global});
    }
    return roots;
}

/// Without --force a root the lock already holds is refused: the same root again, or one whose
/// owner or origin would be replaced.
void refuse_declared_roots(const GlobalAddRequest& request, const resolution::ResolutionOutcome& resolved,
                           const lock::GlobalLock& lock) {
    if (request.force) return;
    const IdSet covered(lock.covered_roots.begin(), lock.covered_roots.end());
    for (std::size_t i = 0; i < resolved.root_ids.size() && i < request.origins.size(); ++i) {
        const std::string& id = resolved.root_ids[i];
        const lock::GlobalLockedSkillEntry* entry = find_global_entry(lock, id);
        if (entry == nullptr) continue;
        // The same origin alone does not make it a repeat. A skill that is locked merely as a
        // dependency is not a covered root, so it falls through to the refusal below.
        if (covered.contains(id) && entry->origin == request.origins[i]) {
            throw ServiceError::config("Global skill '" + id + "' is already declared; use --force to replace it");
        }
        throw RequestRefusal("Global skill '" + id +
                                   "' already has a different owner or origin; use --force to replace direct intent");
    }
}

GlobalAddTarget target_of(const SelectedSkill& skill, const lock::GlobalLock& lock) {
    const lock::GlobalLockedSkillEntry* entry = find_global_entry(lock, skill.skill_id());
    GlobalAddTarget target{.id = skill.skill_id(),
                           .current_revision = entry ? std::optional(entry->resolved.version) : std::nullopt,
                           .target_revision = skill.resolved().version,
                           .changes = global_change_labels(skill, entry)};
    using foundation::containers::sorted_unique;
    // A skill that is new to the lock gets this label as well, having no earlier groups to compare
    // with.
    if (!entry || sorted_unique(entry->groups) != sorted_unique(skill.groups)) target.changes.emplace_back(kGroupsChanged);
    return target;
}

IdSet install_set(const std::vector<GlobalAddTarget>& targets) {
    IdSet ids;
    for (const GlobalAddTarget& target : targets) {
        if (target.needs_install()) ids.insert(target.id);
    }
    return ids;
}

std::vector<std::string> target_ids(const std::vector<GlobalAddTarget>& targets) {
    std::vector<std::string> ids;
    for (const GlobalAddTarget& target : targets) ids.push_back(target.id);
    return ids;
}

/// Installs what changed, records every target and the new roots, and saves the lock.
void change_global_skills(GlobalAddPlan& plan, service::PlumewiseService& service, const GlobalAddSeams& seams) {
    IdSet applied;
    std::size_t installs = 0;
    for (const GlobalAddTarget& target : plan.targets) {
        // A target without changes keeps the lock entry it was loaded with.
        if (target.changes.empty()) continue;
        // Two changed targets with one id would install over each other and reuse a moved skill,
        // so the second one stops the run.
        if (!applied.insert(target.id).second) {
            throw ServiceError::config("Global add plan for '" + target.id + "' was already applied");
        }
        SelectedSkill& skill = selected_skill(plan.resolved.selected, target.id);
        // Fetched before the install moves part of the skill away. A change of groups alone
        // records this value; an install replaces it with what the placement reports.
        lock::Resolved resolved = skill.resolved();
        if (target.needs_install()) {
            // The hook receives a count that starts at 1 and covers real installs, not targets.
            if (seams.before_install) seams.before_install(++installs);
            foundation::process::stop_if_run_cancelled();
            resolved = placement::place_installed_skill({std::move(skill.installed), service, true}).resolved;
        }
        record_global_install(plan.lock, target.id, skill, resolved);
    }
    for (const std::string& root : plan.resolved.root_ids) {
        // A root that is already covered, as with a forced replacement, is not listed twice.
        if (std::find(plan.lock.covered_roots.begin(), plan.lock.covered_roots.end(), root) == plan.lock.covered_roots.end()) {
            plan.lock.covered_roots.push_back(root);
        }
    }
    if (seams.before_lock_save) seams.before_lock_save();
    // Saved after the last install, so a failure before this point leaves the lock file as it was.
    save_global_lock(plan.lock, plan.snapshot.path);
}

}  // namespace

// False for an empty list and for a list holding just the groups label; one other label makes it
// true.
bool GlobalAddTarget::needs_install() const {
    return std::any_of(changes.begin(), changes.end(), [](const std::string& change) { return change != kGroupsChanged; });
}

GlobalAddPlan plan_global_add(const GlobalAddRequest& request, service::PlumewiseService& service, const fs::path& lock_path) {
    // The lock is parsed from this snapshot, and its bytes are compared again under the lease, so
    // the plan is tied to exactly what was read here.
    GlobalAddPlan plan{.snapshot = read_global_lock_snapshot(lock_path),
                       .lock = {},
                       .skills_dir = service.config().storage_path,
                       .targets = {},
                       .resolved = {}};
    plan.lock = load_global_lock_or_empty(plan.snapshot);
    plan.resolved = resolve_global_roots(add_roots(request), plan.lock, service, request.dry_run, request.offline);
    if (plan.resolved.root_ids.empty()) throw ServiceError::config("Global add planning produced no root");

    const IdSet new_roots(plan.resolved.root_ids.begin(), plan.resolved.root_ids.end());
    // Covers the dependencies that came along, not just the requested roots.
    for (const SelectedSkill& skill : plan.resolved.selected) {
        check_retained_root_compatibility(plan.lock, new_roots, skill.skill_id(), skill.origin, skill.resolved());
    }
    refuse_declared_roots(request, plan.resolved, plan.lock);
    check_global_folders_apart(plan.lock, plan.resolved.selected);
    for (const SelectedSkill& skill : plan.resolved.selected) plan.targets.push_back(target_of(skill, plan.lock));
    // Sorting by id makes the report, the backups and the installs follow one order that does not
    // depend on the resolution.
    std::stable_sort(plan.targets.begin(), plan.targets.end(),
                     [](const GlobalAddTarget& a, const GlobalAddTarget& b) { return a.id < b.id; });
    check_global_destinations(plan.lock, install_set(plan.targets), plan.skills_dir);
    return plan;
}

void apply_global_add(GlobalAddPlan plan, service::PlumewiseService& service, const GlobalAddSeams& seams) {
    // Refers into plan, which therefore must stay in place until this function ends.
    const fs::path& lock_path = plan.snapshot.path;
    // A bare file name has no parent, and the lease and the recovery folder both need a directory.
    if (!lock_path.has_parent_path()) throw ServiceError::config("Global lock has no state directory");
    const fs::path state_dir = lock_path.parent_path();
    service::SkillManagement& registry = *service.skill_manager();
    const RegistrySnapshot registry_backup = RegistrySnapshot::take(registry, target_ids(plan.targets));
    if (seams.before_lease) seams.before_lease();

    project_state::WriterLease lease = project_state::WriterLease::acquire(state_dir, plan.skills_dir, kGlobalAddLease);
    std::optional<GlobalRecoveryFolder> recovery;
    std::vector<GlobalBackupRecord> backups;
    try {
        const GlobalLockSnapshot now = read_global_lock_snapshot(lock_path);
        // Presence is compared besides the bytes: a lock that was absent and is now an empty file
        // has equal bytes but is still a change.
        if (now.present != plan.snapshot.present || now.bytes != plan.snapshot.bytes) {
            throw ServiceError::config("Global state changed while add was being planned; retry the command");
        }
        // Repeated from planning, because the folders may have changed before the lease was held.
        check_global_destinations(plan.lock, install_set(plan.targets), plan.skills_dir);
        recovery.emplace(state_dir);
        for (const GlobalAddTarget& target : plan.targets) {
            const fs::path destination = project_state::resolve_skill_install_path(plan.skills_dir, target.id).skill_dir;
            // The number of backups made so far, 0, 1, 2 and so on, tells the backups of one run
            // apart.
            backups.push_back(back_up_global_destination(destination, recovery->path(), backups.size()));
        }
        // Sealing ends the preparation; skills and lock are touched after it, which is why a
        // failure up to here needs no undo.
        recovery->seal(backups, plan.snapshot, lease);
    } catch (...) {
        recovery.reset();  // nothing was changed: the backups serve nobody
        std::move(lease).release();
        throw;
    }

    try {
        change_global_skills(plan, service, seams);
        // A cancellation noticed here comes after the lock was saved and still leads to the undo
        // below.
        foundation::process::stop_if_run_cancelled();
    } catch (const std::exception& error) {
        // An empty result means that the undo succeeded; the backups can then go and the original
        // error is thrown on.
        if (const auto failure = undo_global_change(backups, plan.snapshot, registry_backup, registry)) {
            recovery->keep();
            lease.require_recovery();  // dropped without release: its markers stay for a person
            throw global_recovery_failure(error.what(), "; global add recovery failed: ", *failure, recovery->path());
        }
        recovery.reset();
        std::move(lease).release();
        throw;
    }
    recovery.reset();
    // Done while the lease is still held, after the change can no longer be undone.
    service.installed_signatures().save_if_changed();
    std::move(lease).release();
}

GlobalAddResult add_global_skills(const GlobalAddRequest& request, service::PlumewiseService& service,
                                  const std::filesystem::path& lock_path, const GlobalAddSeams& seams) {
    GlobalAddPlan plan = plan_global_add(request, service, lock_path);
    // Copied out of the plan before it is moved into the apply step; a dry run returns the same
    // fields.
    GlobalAddResult result{.targets = plan.targets,
                           .root_ids = plan.resolved.root_ids,
                           .refreshed_repositories = plan.resolved.refreshed_repositories};
    if (!request.dry_run) apply_global_add(std::move(plan), service, seams);
    return result;
}

}  // namespace plumewise::core::project_apply
