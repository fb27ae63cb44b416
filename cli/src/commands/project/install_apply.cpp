/*
 * Applies a planned project install under one writer lease, or previews it without applying.
 * `leased_apply` takes the lease, captures a rollback journal, restores the bundles and only then
 * applies the plan; a failure in the last two steps goes to `undo_install`, which puts the
 * captured state back. Indexing and the final output come after the lease is released, so a
 * failure there does not undo the install. The lease and the journal are handed on by move, and
 * the function that receives them has to finish them. Errors from the core up to that point are
 * reported as CliErrors.
 */
#include "commands/project/install_apply.hpp"

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>

#include "commands/index/post_change_reindex.hpp"
#include "plumewise/cli/config/project_settings.hpp"
#include "plumewise/cli/json_boundary/cli_error.hpp"
#include "plumewise/cli/output/line_printer.hpp"
#include "plumewise/core/bundles/bundle_restore.hpp"
#include "plumewise/core/model/errors.hpp"
#include "plumewise/core/model/recorded_digest.hpp"
#include "plumewise/core/model/skill_id.hpp"
#include "plumewise/core/project_apply/project_apply.hpp"
#include "plumewise/core/project_state/file_rollback.hpp"
#include "plumewise/core/project_state/state_change.hpp"
#include "plumewise/core/project_state/writer_lease.hpp"
#include "plumewise/framework/containers/sort_unique.hpp"

namespace plumewise::cli::project {

namespace {

namespace fs = std::filesystem;
using core::project_state::FileRollback;
using core::project_state::LeaseHold;
using core::project_state::WriterLease;
using core::resolution::SelectedSkill;

constexpr std::string_view kLeaseOperation = "install bundles and skills";

/// One bundle whose members were installed again, and whether its overrides needed nothing.
struct RestoredBundle {
    std::string id;
    std::string version;
    // `restore_bundles` replaces this default with the outcome's `unchanged`.
    bool nothing_restored = true;
};

/// What the apply did, for the result.
struct AppliedInstall {
    // The ids the core reports as placed, which is not taken from the selection itself.
    std::vector<std::string> installed;
    std::vector<std::string> refreshed_repositories;
    // Ids of skills with an editable local origin; the output notes that their content is not
    // pinned.
    std::vector<std::string> editable;
    std::vector<RestoredBundle> bundles;
    bool lock_only = false;
};

// True only when the skill is installed, its version equals the resolved one, a checksum is
// recorded and the folder's content matches it. The order matters: `installed` is tested before it
// is dereferenced, and the content comparison comes last, so a different version settles the
// answer without it. With no checksum the content cannot be confirmed and the answer is false.
bool installed_as_resolved(const SelectedSkill& node, const std::optional<core::SkillDefinition>& installed,
                           const fs::path& skills_dir) {
    const std::optional<std::string>& checksum = node.resolved().checksum;
    return installed && installed->version == node.resolved().version && checksum &&
           core::content_digest_matches(skills_dir / node.skill_id(), *checksum);
}

// Describes one skill by comparing the plan with what is installed at the time of the call. With
// 1.0.0 installed and 1.2.0 resolved, the outcome is "changed". With 1.2.0 on both sides but
// altered content, the revisions agree and the outcome is still "changed".
InstallJsonTarget target_of(const SelectedSkill& node, const core::service::PlumewiseService& service) {
    std::optional<core::SkillDefinition> installed;
    try {
        installed = service.skill_manager()->get_skill(core::validate_skill_id(node.skill_id()));
    } catch (const core::ServiceError& error) {
        throw CliError::service(error);
    }
    InstallJsonTarget target{.id = node.skill_id(),
                             .outcome = "changed",
                             .current_revision = installed ? std::optional(installed->version) : std::nullopt,
                             .target_revision = node.resolved().version,
                             .changes = {"install verified content"},
                             .retained = {}};
    // Reverses the assumption made above: the change entry is dropped and a retained entry takes
    // its place.
    if (installed_as_resolved(node, installed, service.config().storage_path)) {
        target.outcome = "unchanged";
        target.changes.clear();
        target.retained = {"verified content already installed"};
    }
    return target;
}

bool any_changed(const std::vector<InstallJsonTarget>& targets) {
    return std::any_of(targets.begin(), targets.end(), [](const InstallJsonTarget& t) { return t.outcome == "changed"; });
}

// Translates the core's error itself, because it is called outside the try block of
// `leased_apply`, at a point where there is nothing to undo.
WriterLease acquire_lease(const InstallRun& run) {
    try {
        return WriterLease::acquire(run.project_root, run.skills_dir, kLeaseOperation);
    } catch (const core::ServiceError& error) {
        throw CliError::service(error);
    }
}

// Takes the lease by value since releasing consumes it; the caller must not use its own lease
// afterwards.
void release_lease(WriterLease lease) {
    try {
        std::move(lease).release();
    } catch (const core::ServiceError& error) {
        throw CliError::service(error);
    }
}

// Names the skills the journal must cover. Bundle members belong to it because the bundle restore
// installs them again, whether or not the plan selects them. Items b, a and members b, c give a,
// b, c.
std::vector<std::string> protected_ids(const InstallRun& run, const InstallPlan& plan) {
    std::vector<std::string> ids;
    for (const SelectedSkill& node : plan.apply.items) ids.push_back(node.skill_id());
    for (const BundleMemberRecord& member : run.bundle_members) ids.push_back(member.member_id);
    return framework::containers::sorted_unique(std::move(ids));
}

FileRollback capture_journal(const InstallRun& run, const InstallPlan& plan, WriterLease& lease) {
    const std::vector<std::string> ids = protected_ids(run, plan);
    try {
        return FileRollback::capture(run.project_root, run.skills_dir, ids, std::nullopt, &lease);
    } catch (const core::ServiceError& error) {
        // The caller's undo does not cover this step, so the lease is given back here. On success
        // it stays with the caller.
        release_lease(std::move(lease));
        throw CliError::service(error);
    }
}

/// The failure as the command reports it.
CliError cli_error_of(const std::exception_ptr& failure) {
    // Rethrows to find the type. CliError is caught first, so an error already worded for the
    // command passes through unchanged.
    try {
        std::rethrow_exception(failure);
    } catch (const CliError& error) {
        return error;
    } catch (const core::ServiceError& error) {
        return CliError::service(error);
    } catch (const std::exception& error) {
        return CliError::config(error.what());
    }
}

/// Puts every journalled path back and releases the lease, then fails with `failure`. When the
/// restore fails the lease stays marked, so its markers and the journal's backups remain.
[[noreturn]] void undo_install(const std::exception_ptr& failure, FileRollback journal, WriterLease lease) {
    // Converted before the undo starts, so that the original failure can be reported whichever way
    // the undo ends.
    const CliError first = cli_error_of(failure);
    try {
        core::project_state::undo_failed_change(std::move(journal), LeaseHold(std::move(lease)));
    } catch (const core::project_state::RestoreError& restore_error) {
        // Keeps both messages: "disk full" followed by a restore failure "busy" reads "disk full;
        // combined lifecycle recovery failed: busy".
        throw CliError::config(std::string(first.what()) + "; combined lifecycle recovery failed: " +
                               restore_error.what());
    } catch (const core::ServiceError& release_error) {
        throw CliError::service(release_error);
    }
    throw first;
}

/// Installs every bundle again from its cached archive, then the personal overrides, under the
/// install's lease.
std::vector<RestoredBundle> restore_bundles(const InstallRun& run, WriterLease& lease) {
    const core::bundles::BundleContext context{
        .project_root = run.project_root, .skills_dir = run.skills_dir, .managed = nullptr};
    std::vector<RestoredBundle> restored;
    for (core::bundles::BundleInstallOutcome& outcome :
         core::bundles::restore_bundle_overrides(context, run.options.lock, &lease)) {
        // The outcomes are used nowhere else, so their strings are moved out.
        restored.push_back(
            {.id = std::move(outcome.bundle_id), .version = std::move(outcome.version), .nothing_restored = outcome.unchanged});
    }
    return restored;
}

// Carries out the part that needs the lease and returns what was done, without printing. The order
// of its steps is what makes the undo work: lease, journal, bundles, plan.
AppliedInstall leased_apply(const InstallRun& run, InstallPlan plan, core::service::PlumewiseService& service,
                            const InstallSeams& seams) {
    AppliedInstall applied{.refreshed_repositories = plan.refreshed_repositories, .lock_only = plan.lock_only};
    // Collected now because the plan's items are moved away by the apply below.
    for (const SelectedSkill& node : plan.apply.items) {
        if (node.origin.is_editable_local()) applied.editable.push_back(node.skill_id());
    }
    // Runs before the lease is taken, so a throw from this hook leaves nothing to undo.
    if (seams.between_plan_and_lease) seams.between_plan_and_lease();
    WriterLease lease = acquire_lease(run);
    // Captured before the first change, so that it holds the state from before the bundle restore.
    FileRollback journal = capture_journal(run, plan, lease);
    try {
        applied.bundles = restore_bundles(run, lease);
        // Inside the try block, so a throw from this hook is undone like a failed apply.
        if (seams.after_bundle_restore) seams.after_bundle_restore();
        applied.installed =
            core::project_apply::apply_project_plan(std::move(plan.apply), service, run.project_root, &lease, seams.apply)
                .placed;
    } catch (...) {
        // Does not return, so the journal and the lease moved away here are not touched again
        // below.
        undo_install(std::current_exception(), std::move(journal), std::move(lease));
    }
    { FileRollback done = std::move(journal); }
    // The journal has ended in the block above, while the lease was still held. A failed release
    // is reported but does not undo the install, as the try block is already behind.
    release_lease(std::move(lease));
    return applied;
}

// Builds the JSON record from the targets in `run`, which are not compared again after the apply.
// A skill that was due to change therefore still reads "changed".
InstallJsonResult install_document(const InstallRun& run, const AppliedInstall& applied,
                                   const LifecycleIndexResult& indexing) {
    const bool restored_overrides = std::any_of(applied.bundles.begin(), applied.bundles.end(),
                                                [](const RestoredBundle& bundle) { return !bundle.nothing_restored; });
    // Either condition is enough: with all targets "unchanged" but one bundle restored, the
    // outcome is "changed".
    InstallJsonResult result{.scope = "project",
                             .outcome = any_changed(run.targets) || restored_overrides ? "changed" : "unchanged",
                             .dry_run = false,
                             .targets = run.targets,
                             .diagnostics = {}};
    for (const std::string& name : applied.refreshed_repositories) {
        result.diagnostics.push_back("refreshed repository metadata: " + name);
    }
    for (const std::string& id : applied.editable) {
        result.diagnostics.push_back("editable skill " + id + " remains mutable; content integrity is not pinned");
    }
    if (indexing.diagnostic) result.diagnostics.push_back("indexing " + indexing.outcome + ": " + *indexing.diagnostic);
    return result;
}

// Bundles that needed nothing are passed over in silence.
void print_applied_notes(const AppliedInstall& applied) {
    for (const RestoredBundle& bundle : applied.bundles) {
        if (!bundle.nothing_restored) print_line("  " + format_ok_line("Restored bundle " + bundle.id + "@" + bundle.version));
    }
    for (const std::string& name : applied.refreshed_repositories) {
        print_line("   Refreshed repository metadata: " + name);
    }
    for (const std::string& id : applied.editable) {
        print_line("   Editable skill " + id +
                   " remains mutable; identity and target were verified, but content integrity is not pinned");
    }
}

// With nothing placed, a single remark ends the output, and the lock and indexing lines are left
// out.
void print_installed(const AppliedInstall& applied, const LifecycleIndexResult& indexing) {
    if (applied.installed.empty()) {
        print_line(format_info_line("No skills selected for installation"));
        return;
    }
    for (const std::string& id : applied.installed) print_line("  " + format_ok_line("Installed " + id));
    print_line("");
    print_line(format_ok_line("Installation complete"));
    print_line(applied.lock_only ? "   Restored verified selections from skills.lock" : "   Updated skills.lock");
    // A diagnostic takes precedence over the count. An outcome other than "succeeded" that has no
    // diagnostic prints nothing.
    if (indexing.diagnostic) {
        print_line("   Indexing " + indexing.outcome + ": " + *indexing.diagnostic);
    } else if (indexing.outcome == "succeeded") {
        print_line("   Indexed " + std::to_string(indexing.count) + " skill(s)");
    }
}

}  // namespace

// Has to run before the apply, since each target is compared with what is installed now. Sorting
// by id makes the order of the output independent of the plan's.
std::vector<InstallJsonTarget> install_targets(const InstallPlan& plan, const core::service::PlumewiseService& service) {
    // Pointers into the plan's items, sorted in place of the items because the plan is const; they
    // hold only as long as the plan is unchanged.
    std::vector<const SelectedSkill*> nodes;
    for (const SelectedSkill& node : plan.apply.items) nodes.push_back(&node);
    std::sort(nodes.begin(), nodes.end(),
              [](const SelectedSkill* a, const SelectedSkill* b) { return a->skill_id() < b->skill_id(); });
    std::vector<InstallJsonTarget> targets;
    for (const SelectedSkill* node : nodes) targets.push_back(target_of(*node, service));
    return targets;
}

void print_install_dry_run(const InstallRun& run, const InstallPlan& plan) {
    try {
        // The result is not used: the call is made so that a plan the core cannot prepare fails in
        // a dry run too.
        core::project_apply::prepare_project_apply(plan.apply, run.project_root, run.skills_dir);
    } catch (const core::ServiceError& error) {
        throw CliError::service(error);
    }
    if (run.options.lifecycle.json) {
        print_install_result({.scope = "project",
                              .outcome = any_changed(run.targets) ? "changed" : "unchanged",
                              .dry_run = true,
                              .targets = run.targets,
                              .diagnostics = {}});
        return;
    }
    if (run.targets.empty()) {
        print_line("No skills selected; no changes would be applied");
        return;
    }
    // A line reads "demo: 1.0.0 -> 1.2.0 (changed)", or "demo: not installed -> 1.2.0 (changed)"
    // for a new skill.
    for (const InstallJsonTarget& target : run.targets) {
        print_line("  " + target.id + ": " + target.current_revision.value_or("not installed") + " -> " +
                   target.target_revision.value_or("unknown") + " (" + target.outcome + ")");
    }
    print_line("Dry run complete; no changes were applied");
}

// Takes the plan by value because the apply consumes it. The service and `run` are needed again
// afterwards, for indexing and the report.
void apply_project_install(const InstallRun& run, InstallPlan plan, core::service::PlumewiseService& service,
                           const InstallSeams& seams) {
    const AppliedInstall applied = leased_apply(run, std::move(plan), service, seams);
    const bool json = run.options.lifecycle.json;
    if (!json) print_applied_notes(applied);
    // Starts only after a successful apply, with the lease already released. `--offline` skips
    // indexing just as `--no-reindex` does.
    const LifecycleIndexResult indexing =
        index::auto_reindex_after_change("install", service,
                                  index::ReindexRequest{.reindex = run.options.lifecycle.reindex,
                                                 .skip = run.options.lifecycle.no_reindex || run.options.offline,
                                                 .auto_reindex = auto_reindex_enabled()});
    // The record is printed last because it includes the indexing diagnostic.
    if (json) {
        print_install_result(install_document(run, applied, indexing));
    } else {
        print_installed(applied, indexing);
    }
}

}  // namespace plumewise::cli::project
