/*
 * Reports what an install plan would change for each target, and carries the plan out under one
 * writer lease. The apply first finds the skills whose folders can stay, then journals the other
 * folders, restores the bundles and places the plan's items. The order matters: the journal is
 * built from the kept list, and must exist before the bundle restore touches a folder. A failure
 * after that goes through undo_install, which puts the journalled paths back. Journal and lease
 * are handed on by move, so each has one owner at a time.
 */
#include "project_apply/install_apply.hpp"

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>

#include "plumewise/core/bundles/bundle_restore.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/model/skill_id.hpp"
#include "plumewise/core/placement/place_skill.hpp"
#include "plumewise/core/project_apply/project_apply.hpp"
#include "plumewise/core/project_state/file_rollback.hpp"
#include "plumewise/core/project_state/managed_paths.hpp"
#include "plumewise/core/project_state/state_change.hpp"
#include "plumewise/core/project_state/writer_lease.hpp"
#include "plumewise/core/service/plumewise_service.hpp"
#include "plumewise/foundation/containers/sort_unique.hpp"
#include "plumewise/foundation/process/run_cancellation.hpp"

namespace plumewise::core::project_apply {

namespace {

namespace fs = std::filesystem;
using project_state::FileRollback;
using project_state::LeaseHold;
using project_state::WriterLease;
using resolution::SelectedSkill;

constexpr std::string_view kLeaseOperation = "install bundles and skills";

// True only when the skill is registered at the resolved version, the resolution has a checksum
// and the installed folder holds that content. Without a checksum the answer is no, so the skill
// is installed again. The folder is looked at last, after the cheaper conditions.
bool installed_as_resolved(const SelectedSkill& node, const std::optional<model::SkillDefinition>& installed,
                           const service::PlumewiseService& service) {
    const std::optional<std::string>& checksum = node.resolved().checksum;
    return installed && installed->version == node.resolved().version && checksum &&
           placement::installed_folder_holding(service, node.skill_id(), *checksum);
}

// Planning takes a locked skill's content from its installed folder only once that folder held
// the locked checksum, which then stands for the target's label; the lease's check decides.
bool taken_from_installed_folder(const SelectedSkill& node, const service::PlumewiseService& service) {
    // Compares paths only and reads no content.
    return node.installed.fetched.skill_dir ==
           project_state::resolve_skill_install_path(service.config().storage_path, node.skill_id()).skill_dir;
}

// Starts from "changed" and turns to "unchanged" when either test below holds. This is a label for
// the user; whether a folder is really left alone is decided again by installed_as_planned.
LifecycleTarget target_of(const SelectedSkill& node, const service::PlumewiseService& service) {
    const std::optional<model::SkillDefinition> installed = service.skill_manager()->get_skill(model::validate_skill_id(node.skill_id()));
    LifecycleTarget target{.id = node.skill_id(),
                         .outcome = "changed",
                         .current_revision = installed ? std::optional(installed->version) : std::nullopt,
                         .target_revision = node.resolved().version,
                         .changes = {"install verified content"},
                         .retained = {}};
    const bool as_planned = installed && installed->version == node.resolved().version && node.resolved().checksum &&
                            taken_from_installed_folder(node, service);
    // The path comparison is tried first, and when it holds the folder's content is not checked a
    // second time.
    if (as_planned || installed_as_resolved(node, installed, service)) {
        target.outcome = "unchanged";
        target.changes.clear();
        target.retained = {"verified content already installed"};
    }
    return target;
}

bool is_bundle_member(const LeasedInstall& run, const std::string& id) {
    return std::any_of(run.bundle_members.begin(), run.bundle_members.end(),
                       [&](const BundleMemberRecord& member) { return member.member_id == id; });
}

/// The items installed as planned, checked under the lease by the folders' recorded signatures:
/// the apply registers them again but leaves their folders alone. A bundle's member is not among them,
/// since the bundle restore may change its folder first.
std::vector<std::string> installed_as_planned(const LeasedInstall& run, const InstallPlan& plan,
                                              const service::PlumewiseService& service) {
    std::vector<std::string> kept;
    for (const SelectedSkill& node : plan.apply.items) {
        // An editable local skill is never kept, so it goes through placement on every install.
        if (node.origin.is_editable_local() || is_bundle_member(run, node.skill_id())) continue;
        const std::optional<model::SkillDefinition> installed =
            service.skill_manager()->get_skill(model::validate_skill_id(node.skill_id()));
        if (installed_as_resolved(node, installed, service)) kept.push_back(node.skill_id());
    }
    // The list must be sorted, because protected_ids looks ids up in it by binary search.
    return foundation::containers::sorted_unique(std::move(kept));
}

// Names the folders the journal has to save: items that are not kept, and every bundle member.
// With items a, b and c, b kept, and members a and d, the result is a, c, d.
std::vector<std::string> protected_ids(const LeasedInstall& run, const InstallPlan& plan) {
    std::vector<std::string> ids;
    for (const SelectedSkill& node : plan.apply.items) {
        // Needs plan.apply.kept to be filled already; with an empty list every item would be
        // journalled.
        if (!std::binary_search(plan.apply.kept.begin(), plan.apply.kept.end(), node.skill_id())) ids.push_back(node.skill_id());
    }
    for (const BundleMemberRecord& member : run.bundle_members) ids.push_back(member.member_id);
    return foundation::containers::sorted_unique(std::move(ids));
}

FileRollback capture_journal(const LeasedInstall& run, const InstallPlan& plan, WriterLease& lease) {
    const std::vector<std::string> ids = protected_ids(run, plan);
    try {
        return FileRollback::capture(run.project_root, run.skills_dir, ids, std::nullopt, &lease);
    } catch (const ServiceError&) {
        // No folder has been changed at this point, so the lease can be released without any
        // recovery.
        std::move(lease).release();
        throw;
    }
}

/// The failure as the install reports it: a core error as it is, anything else as Config.
ServiceError reported_failure(const std::exception_ptr& failure) {
    // An exception_ptr can be examined only by throwing it again, so the handlers here serve to
    // sort the failure by type.
    try {
        std::rethrow_exception(failure);
    } catch (const ServiceError& error) {
        return error;
    } catch (const std::exception& error) {
        return ServiceError::config(error.what());
    }
}

/// Puts every journalled path back and releases the lease, then fails with `failure`. When the
/// restore fails the lease stays marked, so its markers and the journal's backups remain.
[[noreturn]] void undo_install(const std::exception_ptr& failure, FileRollback journal, WriterLease lease) {
    // Worked out before the restore starts, so the first failure is at hand for both messages
    // below.
    const ServiceError first = reported_failure(failure);
    try {
        project_state::undo_failed_change(std::move(journal), LeaseHold(std::move(lease)));
    } catch (const project_state::RestoreError& restore_error) {
        // Names both failures, since the first one alone would hide that the files were not put
        // back.
        throw ServiceError::config(std::string(first.what()) + "; combined lifecycle recovery failed: " +
                                   restore_error.what());
    }
    // Reached once the files are back and the lease is released, so the caller sees the original
    // failure.
    throw first;
}

/// Installs every bundle again from its cached archive, then the personal overrides, under the
/// install's lease.
std::vector<RestoredBundle> restore_bundles(const LeasedInstall& run, WriterLease& lease) {
    const bundles::BundleContext context{
        .project_root = run.project_root, .skills_dir = run.skills_dir, .managed = nullptr};
    std::vector<RestoredBundle> restored;
    // The outcomes are taken by non-const reference so that their strings can be moved out. The
    // lease is passed along so that the bundles are restored under the one already held.
    for (bundles::BundleInstallOutcome& outcome : bundles::restore_bundle_overrides(context, run.exactly_locked, &lease)) {
        restored.push_back(
            {.id = std::move(outcome.bundle_id), .version = std::move(outcome.version), .nothing_restored = outcome.unchanged});
    }
    return restored;
}

}  // namespace

std::vector<LifecycleTarget> install_targets(const InstallPlan& plan, const service::PlumewiseService& service) {
    // Pointers are sorted instead of the items, which leaves the plan's own order untouched and
    // copies no skill. The targets come out ordered by id.
    std::vector<const SelectedSkill*> nodes;
    for (const SelectedSkill& node : plan.apply.items) nodes.push_back(&node);
    std::sort(nodes.begin(), nodes.end(),
              [](const SelectedSkill* a, const SelectedSkill* b) { return a->skill_id() < b->skill_id(); });
    std::vector<LifecycleTarget> targets;
    for (const SelectedSkill* node : nodes) targets.push_back(target_of(*node, service));
    return targets;
}

AppliedInstall apply_install_plan(const LeasedInstall& run, InstallPlan plan, service::PlumewiseService& service,
                                  const InstallSeams& seams) {
    // These values are copied now because part of the plan is moved away further down.
    AppliedInstall applied{.refreshed_repositories = plan.refreshed_repositories, .lock_only = plan.lock_only};
    for (const SelectedSkill& node : plan.apply.items) {
        if (node.origin.is_editable_local()) applied.editable.push_back(node.skill_id());
    }
    if (seams.between_plan_and_lease) seams.between_plan_and_lease();
    WriterLease lease = WriterLease::acquire(run.project_root, run.skills_dir, kLeaseOperation);
    try {
        // Asked only now that the lease is held, since the folders may have changed after
        // planning. The result also decides what the journal covers.
        plan.apply.kept = installed_as_planned(run, plan, service);
    } catch (...) {
        std::move(lease).release();
        throw;
    }
    // The lock is rendered while the journal waits for the disk.
    LockRenderedAhead lock_ahead = plan.apply.write_lock ? render_current_lock_ahead(run.project_root) : LockRenderedAhead{};
    // The last step before files change; from here on a failure has to be undone and not merely
    // reported.
    FileRollback journal = capture_journal(run, plan, lease);
    try {
        // Bundles come before the plan's items. A bundle restore may rewrite a member's folder,
        // which is why members are journalled and never counted as kept.
        applied.bundles = restore_bundles(run, lease);
        if (seams.after_bundle_restore) seams.after_bundle_restore();
        // The apply works with the same lease and journal, so a failure in it is undone together
        // with the bundle restore.
        applied.installed =
            apply_project_plan(std::move(plan.apply), service, run.project_root, &lease, seams.apply, &journal, &lock_ahead)
                .placed;
        // A cancellation noticed here still takes the whole install back, although the placing has
        // finished.
        foundation::process::stop_if_run_cancelled();
    } catch (...) {
        // Does not return, so the code after this block runs only when the install succeeded and
        // still owns both journal and lease.
        undo_install(std::current_exception(), std::move(journal), std::move(lease));
    }
    { FileRollback done = std::move(journal); }
    // The journal has ended in the block above, so its backups are gone before the lease lets
    // another writer in.
    std::move(lease).release();
    return applied;
}

}  // namespace plumewise::core::project_apply
