/*
 * Brings the global skills folder in line with the lock. Loading keeps both the raw text and the
 * parsed lock, group filters pick the roots, and planning resolves them at their locked pins and
 * marks the folders that fail verification. Applying takes the writer lease, compares the lock's
 * text with the one planned from, captures files and registry, and then places the marked skills.
 * A failed placement is undone before the error reaches the caller. Planning runs without this
 * lease, which is why the text is compared again.
 */
#include "plumewise/core/project_apply/global_install.hpp"

#include <algorithm>
#include <exception>
#include <set>
#include <system_error>
#include <utility>

#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/model/recorded_digest.hpp"
#include "plumewise/core/placement/place_skill.hpp"
#include "plumewise/core/project_apply/global_guards.hpp"
#include "plumewise/core/project_apply/registry_snapshot.hpp"
#include "plumewise/core/project_state/file_kind_probe.hpp"
#include "plumewise/core/project_state/file_rollback.hpp"
#include "plumewise/core/project_state/state_change.hpp"
#include "plumewise/core/project_state/writer_lease.hpp"
#include "plumewise/core/resolution/resolution_runs.hpp"
#include "plumewise/core/service/plumewise_service.hpp"
#include "plumewise/core/service/service_start.hpp"
#include "plumewise/foundation/files/read_file.hpp"
#include "plumewise/foundation/process/run_cancellation.hpp"
#include "plumewise/foundation/text/join.hpp"

#include "project_apply/lease_labels.hpp"

namespace plumewise::core::project_apply {

namespace fs = std::filesystem;
using resolution::SelectedSkill;

namespace {

// Applies when the request gives no depth; resolve_global_roots, by contrast, sets no limit.
constexpr std::uint32_t kDefaultDepth = 5;

std::vector<std::string> effective_groups(const lock::GlobalLockedSkillEntry& entry) {
    // An entry without groups counts as a member of "default", so the filters can name it like any
    // other.
    return entry.groups.empty() ? std::vector<std::string>{"default"} : entry.groups;
}

bool any_in(const std::vector<std::string>& groups, const std::vector<std::string>& names) {
    return std::any_of(groups.begin(), groups.end(),
                       [&](const std::string& group) { return std::find(names.begin(), names.end(), group) != names.end(); });
}

std::string read_lock_text(const fs::path& lock_path) {
    try {
        return foundation::files::read_file(lock_path);
    } catch (const fs::filesystem_error& error) {
        // Filesystem errors are turned into ServiceError, so callers handle one kind of failure
        // for a lock that cannot be read.
        throw ServiceError::io(IoError(error.code()));
    }
}

bool present(const fs::path& path) {
    return project_state::system_file_kind_probe().kind_of(path) != project_state::EntryKind::Missing;
}

// Every lock entry becomes a pin, not just the requested roots, so that dependencies are held to
// their locked content as well. If an id occurs twice, the later entry wins.
resolution::LockedGraph lock_pins(const lock::GlobalLock& lock) {
    resolution::LockedGraph pins;
    for (const lock::GlobalLockedSkillEntry& entry : lock.skills) {
        pins.insert_or_assign(entry.id, resolution::LockedNode{.origin = entry.origin,
                                                               .resolved = entry.resolved,
                                                               .dependencies = entry.dependencies,
                                                               .groups = entry.groups});
    }
    return pins;
}

resolution::ResolutionOutcome resolve(const GlobalInstallScope& scope, const GlobalInstallRequest& request,
                                      service::PlumewiseService& service) {
    const resolution::LockedGraph pins = lock_pins(scope.lock);
    std::vector<resolution::ResolutionRoot> roots;
    for (const std::string& id : request.roots) {
        // Each root must have a lock entry, or at() throws std::out_of_range. Ids from
        // select_global_roots meet this, as they are taken from the entries themselves.
        const resolution::LockedNode& pin = pins.at(id);
        roots.push_back({.origin = pin.origin, .groups = pin.groups, .skill_id = id, .locked = pin.resolved});
    }
    const std::uint32_t depth = request.depth.value_or(kDefaultDepth);
    // A dry run that may go online resolves with a new service instead of the caller's. An offline
    // dry run takes the path below, like a real install.
    if (request.dry_run && !request.offline) {
        return resolution::resolve_pinned_with_new_service(roots, service.config(), service.repository_manager(), pins,
                                                           depth);
    }
    return resolution::resolve_with_pinned_origins(roots, service, pins, depth, request.offline);
}

/// Dependencies before the skills that need them: deepest first, equal depths by id.
std::vector<SelectedSkill*> placement_order(std::vector<SelectedSkill>& selected, const IdSet& change_set) {
    // The pointers refer to elements of selected, so that vector must not grow or be reordered
    // while the list is in use.
    std::vector<SelectedSkill*> order;
    for (SelectedSkill& skill : selected) {
        if (change_set.contains(skill.skill_id())) order.push_back(&skill);
    }
    std::stable_sort(order.begin(), order.end(), [](const SelectedSkill* a, const SelectedSkill* b) {
        // For example, a at depth 0, d and b at depth 2 and c at depth 1 are placed as b, d, c, a.
        if (a->depth != b->depth) return a->depth > b->depth;
        return a->skill_id() < b->skill_id();
    });
    return order;
}

void place_changes(GlobalInstallPlan& plan, service::PlumewiseService& service, const GlobalInstallSeams& seams) {
    std::size_t placed = 0;
    for (SelectedSkill* skill : placement_order(plan.resolved.selected, plan.change_set)) {
        // The hook receives a number counted from 1, before the skill is placed, so a hook that
        // throws at 2 leaves exactly one skill placed.
        if (seams.before_placement) seams.before_placement(++placed);
        // Cancellation is looked at between placements and not within one. This runs inside the
        // try of apply_global_install, so an exception from here undoes the folders already
        // placed.
        foundation::process::stop_if_run_cancelled();
        // The installed content is moved out of the plan, so a plan can be placed only once.
        placement::place_installed_skill({std::move(skill->installed), service, true});
    }
}

/// Undoes a failed placement and throws what the user is told. The lease is released only when
/// files and registry are back; otherwise its markers, and the journal's backups, stay.
[[noreturn]] void recover(std::string_view failure, project_state::FileRollback journal, project_state::WriterLease lease,
                          const RegistrySnapshot& registry_backup, service::SkillManagement& registry) {
    try {
        // Files come back before the registry. If they cannot, the registry is left alone and the
        // message carries both the first failure and the one from the restore.
        project_state::undo_failed_change(std::move(journal), project_state::LeaseHold(lease));
    } catch (const project_state::RestoreError& restore) {
        throw ServiceError::config(std::string(failure) + "; global install recovery failed: " + restore.what());
    }
    // All registry failures are gathered instead of stopping at the first, so the message can list
    // them joined by "; ".
    const std::vector<std::string> failures = registry_backup.restore_each(registry);
    if (!failures.empty()) {
        // This has to precede the throw, because the lease is a by-value parameter and is
        // destroyed as the function unwinds.
        lease.require_recovery();
        throw ServiceError::config(std::string(failure) + "; global registry recovery failed: " +
                                   foundation::text::join(failures, "; "));
    }
    std::move(lease).release();
    // After a complete undo the caller sees only the original failure.
    throw ServiceError::config(std::string(failure));
}

}  // namespace

GlobalInstallScope load_global_install_scope(const fs::path& lock_path, const fs::path& skills_dir) {
    // Recovery runs before the lock is looked at, because it may change whether the file exists
    // and what it says.
    service::recover_global_state(lock_path, skills_dir);
    if (!present(lock_path)) {
        throw ServiceError::config("global-skills.lock not found. Run 'plumewise skill add --global <skill>' first.");
    }
    // The text is read before the lock is parsed. If another process writes between the two, the
    // text is the older one and the comparison in apply_global_install refuses the plan.
    GlobalInstallScope scope{.lock_path = lock_path, .text = read_lock_text(lock_path), .lock = {}};
    with_context("Failed to load global lock: ", [&] { scope.lock = lock::GlobalLock::load(lock_path); });
    return scope;
}

std::vector<std::string> select_global_roots(const lock::GlobalLock& lock,
                                             const std::optional<std::vector<std::string>>& only,
                                             const std::optional<std::vector<std::string>>& without) {
    // "default" is known even if no entry names it, since entries without groups belong to it.
    std::set<std::string, std::less<>> known = {"default"};
    for (const lock::GlobalLockedSkillEntry& entry : lock.skills) known.insert(entry.groups.begin(), entry.groups.end());
    for (const auto* names : {&only, &without}) {
        if (!*names) continue;
        for (const std::string& name : **names) {
            // A name no entry uses is refused rather than ignored, so a mistyped group does not
            // quietly select the wrong skills.
            if (!known.contains(name)) throw RequestRefusal("Unknown dependency group '" + name + "'");
        }
    }
    const IdSet covered(lock.covered_roots.begin(), lock.covered_roots.end());
    std::vector<std::string> selected;
    for (const lock::GlobalLockedSkillEntry& entry : lock.skills) {
        if (!covered.contains(entry.id)) continue;
        const std::vector<std::string> groups = effective_groups(entry);
        // Exclusion wins: an entry in dev and test is dropped when only names dev and without
        // names test. A missing only lets every group through, whereas one that is present but
        // empty selects nothing.
        if (without && any_in(groups, *without)) continue;
        if (only && !any_in(groups, *only)) continue;
        selected.push_back(entry.id);
    }
    return selected;
}

bool installed_content_verified(const fs::path& path, const lock::GlobalLockedSkillEntry& entry) {
    // An editable skill has no fixed content to hash, so it is verified by place: both paths, with
    // links resolved, must be the same folder. If either cannot be resolved, it is unverified.
    if (entry.origin.is_editable_local()) {
        std::error_code error;
        const fs::path installed = fs::canonical(path, error);
        if (error) return false;
        const fs::path own = fs::canonical(entry.origin.get_if<model::LocalOrigin>()->path, error);
        return !error && installed == own;
    }
    // Without a checksum nothing can be proven, so the skill counts as unverified and is placed
    // again.
    if (!entry.resolved.checksum) return false;
    try {
        return model::content_digest_matches(path, *entry.resolved.checksum);
    } catch (const ServiceError&) {
        // A digest that cannot be computed means "not verified" instead of ending the whole plan.
        return false;
    }
}

GlobalInstallPlan plan_global_install(GlobalInstallScope scope, const GlobalInstallRequest& request,
                                      service::PlumewiseService& service) {
    GlobalInstallPlan plan{.scope = std::move(scope),
                           .skills_dir = service.config().storage_path,
                           .targets = {},
                           .change_set = {},
                           .resolved = {}};
    plan.resolved = resolve(plan.scope, request, service);
    check_global_folders_apart(plan.scope.lock, plan.resolved.selected);
    for (const SelectedSkill& skill : plan.resolved.selected) {
        const fs::path installed = plan.skills_dir / skill.skill_id();
        const lock::GlobalLockedSkillEntry* entry = find_global_entry(plan.scope.lock, skill.skill_id());
        GlobalInstallTarget target{.id = skill.skill_id(), .changed = false, .current_revision = {},
                                   .target_revision = skill.resolved().version};
        // The current revision stays empty unless the skill is both locked and on disk, so the
        // lock's version is not reported for a folder that is absent.
        if (entry && present(installed)) target.current_revision = entry->resolved.version;
        // This covers missing evidence as well as edits. A locally edited folder is marked changed
        // here, and check_global_destinations then refuses it during apply.
        if (!entry || !installed_content_verified(installed, *entry)) {
            target.changed = true;
            plan.change_set.insert(skill.skill_id());
        }
        plan.targets.push_back(std::move(target));
    }
    return plan;
}

void apply_global_install(GlobalInstallPlan plan, service::PlumewiseService& service, const GlobalInstallSeams& seams) {
    // With nothing to change, no lease is taken and no hook runs.
    if (plan.change_set.empty()) return;
    const fs::path& lock_path = plan.scope.lock_path;
    if (!lock_path.has_parent_path()) throw ServiceError::config("global-skills.lock has no parent directory");
    const fs::path state_dir = lock_path.parent_path();
    service::SkillManagement& registry = *service.skill_manager();
    if (seams.before_lease) seams.before_lease();

    // From here until release, the lease covers the state folder and the skills folder. The lock
    // is read again only after it is held, so the comparison cannot be outdated by another holder
    // of the lease.
    project_state::WriterLease lease = project_state::WriterLease::acquire(state_dir, plan.skills_dir, kGlobalInstallLease);
    std::optional<project_state::FileRollback> journal;
    std::optional<RegistrySnapshot> registry_backup;
    try {
        // The whole text is compared, so even a change that does not touch the selected skills
        // calls for a new plan.
        if (read_lock_text(lock_path) != plan.scope.text) {
            throw ServiceError::config("global-skills.lock changed after planning; retry the command");
        }
        // Only what the lock vouches for is replaced: a folder it does not list, or an edited one, stays.
        check_global_destinations(plan.scope.lock, plan.change_set, plan.skills_dir,
                                  {.replace_without_digest = true, .modified_before = "changing managed state"});
        // Files and registry are captured for the same ids, and both captures must be complete
        // before the first placement, since recover needs the two of them.
        const std::vector<std::string> ids = to_list(plan.change_set);
        journal.emplace(project_state::FileRollback::capture(state_dir, plan.skills_dir, ids, lock_path, &lease));
        registry_backup = RegistrySnapshot::take(registry, ids);
    } catch (...) {
        journal.reset();  // nothing was changed: its backups serve nobody
        // Release comes after the journal is gone, so its backups are cleared while other writers
        // are still held off.
        std::move(lease).release();
        throw;
    }

    try {
        place_changes(plan, service, seams);
        foundation::process::stop_if_run_cancelled();
    } catch (const std::exception& failure) {
        // recover does not return, so the lines below run only after every placement succeeded.
        recover(failure.what(), std::move(*journal), std::move(lease), *registry_backup, registry);
    }
    // Dropping the journal ends the chance to undo. The signatures are then saved while the lease
    // is still held.
    journal.reset();
    service.installed_signatures().save_if_changed();
    std::move(lease).release();
}

}  // namespace plumewise::core::project_apply
