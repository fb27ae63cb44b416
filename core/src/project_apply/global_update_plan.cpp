// Planning a global update: the lock and the selected roots, the integrity pre-check, the fresh
// resolution and the entries it yields, with the guards that refuse a plan before any change.

#include <algorithm>
#include <utility>

#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/model/recorded_digest.hpp"
#include "plumewise/core/project_apply/global_change.hpp"
#include "plumewise/core/project_apply/global_guards.hpp"
#include "plumewise/core/project_apply/global_update.hpp"
#include "plumewise/core/project_state/file_kind_probe.hpp"
#include "plumewise/core/service/plumewise_service.hpp"
#include "plumewise/core/service/service_start.hpp"

namespace plumewise::core::project_apply {

namespace fs = std::filesystem;
using resolution::SelectedSkill;

namespace {

// A load error is passed on with this prefix, so the user sees which file it concerns.
lock::GlobalLock load_global_lock_for_update(const fs::path& lock_path) {
    return with_context("Failed to load global lock file: ", [&] { return lock::GlobalLock::load(lock_path); });
}

IdSet as_set(const std::vector<std::string>& ids) { return {ids.begin(), ids.end()}; }

// Gives the first problem found, or nothing when the entry passes. The text begins with a colon
// because the caller puts the id in front of it.
std::optional<std::string> integrity_problem(const lock::GlobalLockedSkillEntry* entry, const fs::path& folder) {
    if (entry == nullptr) return ": dependency is absent from global lock";
    if (project_state::system_file_kind_probe().kind_of(folder) == project_state::EntryKind::Missing) {
        return ": installed content is missing";
    }
    // Content that is edited in place is expected to differ, so no checksum is compared. Its
    // folder must still exist, since that check came first.
    if (entry->origin.is_editable_local()) return std::nullopt;
    // Without a recorded checksum a local edit could not be told from the installed content, so
    // the entry is reported instead of passed.
    if (!entry->resolved.checksum) return ": lock has insufficient integrity evidence; restore it before updating";
    try {
        if (model::content_digest_matches(folder, *entry->resolved.checksum)) return std::nullopt;
    } catch (const ServiceError& error) {
        // An error while checking one folder becomes that entry's problem, so the remaining
        // entries are still looked at.
        return std::string(": cannot verify installed content: ") + error.what();
    }
    return ": installed content was modified; restore it before updating";
}

// Builds one root per selected id. The origin comes from the update_origin callback, which is
// given the locked origin and version, while the groups are taken over from the lock.
std::vector<resolution::ResolutionRoot> update_roots(const GlobalUpdateScope& scope, const UpdateOrigin& update_origin) {
    std::vector<resolution::ResolutionRoot> roots;
    for (const std::string& id : scope.selected_roots) {
        const lock::GlobalLockedSkillEntry* entry = find_global_entry(scope.lock, id);
        // Happens when covered_roots names an id that has no entry among the lock's skills.
        if (entry == nullptr) throw ServiceError::config("Selected global root '" + id + "' disappeared from Lock");
        // The locked field stays empty, so the root carries no locked state into the resolution.
        roots.push_back({.origin = update_origin(id, entry->origin, entry->resolved.version),
                         .groups = entry->groups,
                         .skill_id = id,
                         .locked = std::nullopt});
    }
    return roots;
}


// An entry with no change labels is up to date: it stays in the plan for display, but the apply
// skips it. A skill that is new to the lock has no current revision.
GlobalUpdateEntry resolved_entry(const SelectedSkill& skill, const lock::GlobalLock& lock) {
    const lock::GlobalLockedSkillEntry* locked = find_global_entry(lock, skill.skill_id());
    return {.id = skill.skill_id(),
            .current_revision = locked ? std::optional(locked->resolved.version) : std::nullopt,
            .target_revision = skill.resolved().version,
            .changes = global_change_labels(skill, locked)};
}

// The target revision is a word to show, not a version. The single label makes the changes
// non-empty, so a removal counts as changed and gets a backup like an install.
GlobalUpdateEntry removal_entry(const std::string& id, const lock::GlobalLock& lock) {
    const lock::GlobalLockedSkillEntry* locked = find_global_entry(lock, id);
    return {.id = id,
            .current_revision = locked ? std::optional(locked->resolved.version) : std::nullopt,
            .target_revision = "removed",
            .changes = {std::string(kNoLongerReachable)},
            .removal = true};
}

}  // namespace

// Gives nothing when there is no global lock. A given id must be one of the covered roots; without
// one, all covered roots are selected.
std::optional<GlobalUpdateScope> load_global_update_scope(const fs::path& lock_path, const fs::path& skills_dir,
                                                          const std::optional<std::string>& skill_id) {
    // Recovery must precede the snapshot, because the apply later compares the lock with these
    // bytes and would refuse if recovery altered the file in between.
    service::recover_global_state(lock_path, skills_dir);
    GlobalLockSnapshot snapshot = read_global_lock_snapshot(lock_path);
    if (!snapshot.present) return std::nullopt;
    GlobalUpdateScope scope{.snapshot = std::move(snapshot), .lock = load_global_lock_for_update(lock_path), .selected_roots = {}};
    const std::vector<std::string>& covered = scope.lock.covered_roots;
    if (skill_id) {
        // A skill that is in the lock only as a dependency is refused too, since the roots alone
        // are searched.
        if (std::find(covered.begin(), covered.end(), *skill_id) == covered.end()) {
            throw RequestRefusal("Global skill '" + *skill_id + "' is not a directly selected root");
        }
        scope.selected_roots = {*skill_id};
    } else {
        scope.selected_roots = covered;
    }
    return scope;
}

// Checks the selected roots and everything the lock reaches from them, and collects the problems
// instead of stopping at the first, so the user can mend them in one go.
std::vector<std::string> global_update_integrity_problems(const GlobalUpdateScope& scope, const fs::path& skills_dir) {
    std::vector<std::string> problems;
    for (const std::string& id : global_closure(scope.lock, as_set(scope.selected_roots))) {
        if (const auto problem = integrity_problem(find_global_entry(scope.lock, id), skills_dir / id)) {
            problems.push_back(id + *problem);
        }
    }
    return problems;
}

// The guards refuse by throwing, so a plan that is returned has passed them.
GlobalUpdatePlan plan_global_update(GlobalUpdateScope scope, service::PlumewiseService& service,
                                    const UpdateOrigin& update_origin, bool preview, bool offline) {
    // The roots are read from the scope before the next statement moves it into the plan.
    const std::vector<resolution::ResolutionRoot> roots = update_roots(scope, update_origin);
    GlobalUpdatePlan plan{.scope = std::move(scope),
                          .skills_dir = service.config().storage_path,
                          .entries = {},
                          .resolved = {}};
    // Refers to the plan's own scope, as the parameter has been moved from.
    const lock::GlobalLock& lock = plan.scope.lock;
    plan.resolved = resolve_global_roots(roots, lock, service, preview, offline);

    const IdSet selected = as_set(plan.scope.selected_roots);
    IdSet resolved_ids;
    for (const SelectedSkill& skill : plan.resolved.selected) {
        check_retained_root_compatibility(lock, selected, skill.skill_id(), skill.origin, skill.resolved());
        resolved_ids.insert(skill.skill_id());
        plan.entries.push_back(resolved_entry(skill, lock));
    }
    // Removed is what the selected roots reached before, less what they resolve to now, less what
    // the other roots still reach. Say root A needed x and y, root B needs y, and A now resolves
    // to itself alone: {A, x, y} less {A} less {B, y} leaves x to remove.
    const IdSet kept = global_closure(lock, retained_global_roots(lock, selected));
    for (const std::string& id : set_difference(set_difference(global_closure(lock, selected), resolved_ids), kept)) {
        plan.entries.push_back(removal_entry(id, lock));
    }
    // Resolved entries and removals were appended in two runs; sorting by id merges them. The
    // apply works through the entries and numbers its backups in this order.
    std::stable_sort(plan.entries.begin(), plan.entries.end(),
                     [](const GlobalUpdateEntry& a, const GlobalUpdateEntry& b) { return a.id < b.id; });
    IdSet dropped;
    for (const GlobalUpdateEntry& entry : plan.entries) {
        // Collected for the folder check below, which has to know which ids give up their folder
        // in this update.
        if (entry.removal) dropped.insert(entry.id);
    }
    check_global_folders_apart(lock, plan.resolved.selected, dropped);

    IdSet changed;
    for (const GlobalUpdateEntry& entry : plan.entries) {
        // Only entries with changes have their destination checked here; the folder of an
        // up-to-date skill is not going to be written.
        if (!entry.changes.empty()) changed.insert(entry.id);
    }
    check_global_destinations(lock, changed, plan.skills_dir);
    return plan;
}

}  // namespace plumewise::core::project_apply
