// `bundle add`: the option checks in their fixed order, the artifact (a local ZIP, or one
// downloaded over https), the core's add (a preview that serves --dry-run and the JSON document,
// then the install), and the reindex.

#include <optional>
#include <string>

#include "commands/bundle/add.hpp"
#include "commands/bundle/declarations.hpp"
#include "commands/bundle/project.hpp"
#include "commands/index/post_change_reindex.hpp"
#include "plumewise/cli/config/project_settings.hpp"
#include "plumewise/cli/context/cli_context.hpp"
#include "plumewise/cli/json_boundary/cli_error.hpp"
#include "plumewise/cli/output/bundle_add_result.hpp"
#include "plumewise/cli/output/line_printer.hpp"
#include "plumewise/core/project_apply/bundle_add.hpp"

namespace plumewise::cli::bundle {

namespace {

namespace fs = std::filesystem;
namespace bundles = core::bundles;

// Runs before any download or project access, so a contradictory command line fails without side
// effects. Several conflicts at once report just the first in this order.
void check_options(const BundleAddOptions& options) {
    refuse_global_bundle_scope(options.scope.global);
    if (options.lifecycle.reindex && options.lifecycle.no_reindex) {
        throw json_boundary::CliError::validation("--reindex and --no-reindex cannot be used together");
    }
    if (options.lifecycle.reindex && options.offline) {
        throw json_boundary::CliError::validation("--offline and --reindex cannot be used together");
    }
}

// The plan decides the wording: an empty list of changes means the release is already in place.
// JSON gets the same document in both cases, with no index result because nothing was reindexed.
void print_dry_run(const output::BundleChangePlan& plan, bool json) {
    if (json) {
        output::print_bundle_add_result(plan, true, std::nullopt);
    } else if (plan.changes.empty()) {
        output::print_line("Bundle " + plan.id + "@" + plan.target_revision + " is already installed; no changes were applied");
    } else {
        output::print_line("Would install bundle " + plan.id + "@" + plan.target_revision + ":");
        for (const std::string& change : plan.changes) output::print_line("  " + change);
        output::print_line("No changes were applied");
    }
}

// An unchanged release stops after one line, since the second message would claim that the project
// files were updated.
void print_outcome(const bundles::BundleInstallOutcome& outcome) {
    const std::string release = outcome.bundle_id + "@" + outcome.version;
    if (outcome.unchanged) {
        output::print_line("Bundle " + release + " is already installed");
        return;
    }
    output::print_line("Installed bundle " + release);
    output::print_line(output::format_ok_line("Updated skill-project.toml and skills.lock"));
}

}  // namespace

// The checks come first, then the archive, the core's add, and the reindex. The seams go straight
// to the core; bundle_add_command passes an empty set.
void add_bundle(const BundleAddOptions& options, const bundles::BundleCommitSeams& seams) {
    check_options(options);
    // Declared in this scope and handed over by reference, so that a downloaded archive it holds
    // lives until the core has finished reading it.
    std::optional<core::storage::TempCheckout> download;
    const fs::path archive = bundle_archive_path(options.artifact, options.offline, download);
    std::shared_ptr<core::service::PlumewiseService> service;
    // Deferred so that the core decides when the project is opened. It also fills `service`, which
    // the reindex below dereferences, so it must have run by the time an outcome is returned. It
    // captures locals by reference and is valid only during this function.
    const auto open_project = [&] {
        service = options.context->service(options.scope.skills_dir, options.scope.global);
        return bundles::BundleContext{
            .project_root = find_bundle_project_root(), .skills_dir = service->config().storage_path, .managed = {}};
    };
    const core::project_apply::BundleAddResult added = core::project_apply::add_bundle_release(
        {.archive = archive, .given = options.artifact, .dry_run = options.lifecycle.dry_run, .open_project = open_project},
        seams);
    const output::BundleChangePlan& plan = added.plan;
    // No outcome means that nothing was installed, so the command ends with the preview and never
    // reaches the reindex.
    if (!added.outcome) {
        print_dry_run(plan, options.lifecycle.json);
        return;
    }
    const bundles::BundleInstallOutcome& outcome = *added.outcome;
    // Raised before any result is printed, in both output modes; the install itself has already
    // succeeded here.
    warn_unreleased_lease(outcome.release_failure);
    // Text reports the install before reindexing starts, while JSON waits, because its single
    // document also holds the index result.
    if (!options.lifecycle.json) print_outcome(outcome);

    // --offline counts as a reason to skip, just like --no-reindex. check_options has already
    // refused either one together with --reindex, so `reindex` and `skip` are never both true.
    const output::LifecycleIndexResult indexing = index::auto_reindex_after_change(
        "bundle add", *service,
        {.reindex = options.lifecycle.reindex,
         .skip = options.lifecycle.no_reindex || options.offline,
         .auto_reindex = config::auto_reindex_enabled()});
    if (options.lifecycle.json) {
        output::print_bundle_add_result(plan, false, indexing);
    } else {
        index::print_reindex_outcome(indexing);
    }
}

void bundle_add_command(const BundleAddOptions& options) { add_bundle(options, {}); }

}  // namespace plumewise::cli::bundle
