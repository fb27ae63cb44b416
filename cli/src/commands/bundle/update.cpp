// `bundle update`: the option checks in their fixed order, the replacement artifact, a preview of
// the member changes that serves --check, --dry-run and the JSON document, then the apply of the
// new release and the reindex.

#include <optional>
#include <string>

#include "commands/bundle/declarations.hpp"
#include "commands/bundle/project.hpp"
#include "commands/index/post_change_reindex.hpp"
#include "plumewise/cli/config/project_settings.hpp"
#include "plumewise/cli/context/cli_context.hpp"
#include "plumewise/cli/json_boundary/cli_error.hpp"
#include "plumewise/cli/output/lifecycle_result.hpp"
#include "plumewise/cli/output/line_printer.hpp"
#include "plumewise/core/bundles/bundle_apply.hpp"
#include "plumewise/core/bundles/bundle_update_changes.hpp"
#include "plumewise/core/bundles/member_conflicts.hpp"
#include "plumewise/core/errors/errors.hpp"

namespace plumewise::cli::bundle {

namespace {

namespace fs = std::filesystem;
namespace bundles = core::bundles;

// The pairs are tested in this order and the first clash decides the message: with --check,
// --dry-run, --reindex and --offline all given, the user hears about --check and --dry-run alone.
// The tests look at the flags and nothing else, so they can run before the project or the artifact
// is touched.
void check_update_options(const BundleUpdateOptions& options) {
    if (options.check && options.lifecycle.dry_run) {
        throw json_boundary::CliError::validation("--check and --dry-run are mutually exclusive");
    }
    if (options.lifecycle.reindex && options.lifecycle.no_reindex) {
        throw json_boundary::CliError::validation("--reindex and --no-reindex cannot be used together");
    }
    if (options.lifecycle.reindex && options.offline) {
        throw json_boundary::CliError::validation("--offline and --reindex cannot be used together");
    }
}

/// The member changes replacing the installed release by the archive's would make, checked as
/// far as a preview checks them: the release's immutability and the history are the apply's.
output::BundleUpdateResult preview(const bundles::BundleContext& context, const fs::path& path, const std::string& bundle_id) {
    const bundles::BundleArchive archive = bundles::read_bundle_archive(path);
    // The id is stored inside the archive, so the archive has to be read before it can be
    // compared. A mismatch ends the preview before the project state is loaded.
    if (archive.bundle.id != bundle_id) {
        throw core::ServiceError::invalid_operation("Bundle artifact identifies '" + archive.bundle.id +
                                                    "', not requested bundle '" + bundle_id + "'");
    }
    const bundles::ProjectBundleState state = bundles::load_project_bundle_state(context.project_root);
    // Null stands for a bundle that the lock does not list. The check has to come before the
    // conflict test and the change list, because the latter dereferences the entry.
    const core::lock::ProjectLockedBundleEntry* installed = bundles::installed_bundle_entry(state.lock, bundle_id);
    if (installed == nullptr) throw core::ServiceError::skill_not_found("Bundle '" + bundle_id + "' is not installed");
    bundles::check_bundle_member_conflicts(context.skills_dir, archive, installed, state.manifest, state.lock);

    bundles::BundleUpdateChanges changes = bundles::collect_bundle_update_changes(*installed, archive.members);
    // The current revision comes from the lock and the target from the archive: with 1.0.0 locked
    // and 1.1.0 in the archive, the result reads 1.0.0 to 1.1.0.
    return output::BundleUpdateResult{.id = bundle_id,
                                      .current_revision = installed->version,
                                      .target_revision = archive.bundle.version,
                                      .changes = std::move(changes.changes),
                                      .retained = std::move(changes.retained)};
}

void print_update_outcome(const bundles::BundleInstallOutcome& outcome) {
    const std::string release = outcome.bundle_id + "@" + outcome.version;
    if (outcome.unchanged) {
        output::print_line("Bundle " + release + " is already unchanged");
        return;
    }
    output::print_line("Updated bundle " + release);
    output::print_line(output::format_ok_line("Updated skill-project.toml and skills.lock"));
}

}  // namespace

void bundle_update_command(const BundleUpdateOptions& options) {
    refuse_global_bundle_scope(options.scope.global);
    check_update_options(options);
    // Getting the service looks for the project: the checks that need none come first.
    const std::shared_ptr<core::service::PlumewiseService> service =
        options.context->service(options.scope.skills_dir, options.scope.global);
    const fs::path root = find_bundle_project_root();
    // Declared at function level because the archive path is read twice, by the preview and by the
    // apply. Whatever the call leaves in it has to stay alive until both are done.
    std::optional<core::storage::TempCheckout> download;
    const fs::path archive = bundle_archive_path(options.from, options.offline, download);
    const bundles::BundleContext context{.project_root = root, .skills_dir = service->config().storage_path, .managed = {}};

    // A real update runs the preview too, so a wrong id, a bundle that is not installed or a
    // member conflict ends the command before the apply starts.
    const output::BundleUpdateResult plan = preview(context, archive, options.bundle_id);
    const bool json = options.lifecycle.json;
    // In text mode the changes are printed ahead of the apply, so they are already out if it
    // fails. In JSON mode they wait for the single document.
    if (!json) {
        for (const std::string& change : plan.changes) output::print_line("  " + change);
    }
    // Both preview flags leave here, before the install and the reindex. Text output adds a line
    // just for an empty change list, since other changes were listed above.
    if (options.check || options.lifecycle.dry_run) {
        if (json) {
            output::print_bundle_update_result(plan, true, output::LifecycleIndexResult::skipped("preview does not run derived indexing"));
        } else if (plan.changes.empty()) {
            output::print_line("Bundle " + options.bundle_id + " is already unchanged");
        }
        return;
    }

    const bundles::BundleInstallOutcome outcome = bundles::install_bundle_release(
        context, archive, bundles::BundleInstallMode::update(options.bundle_id), nullptr);
    warn_unreleased_lease(outcome.release_failure);
    if (!json) print_update_outcome(outcome);

    // This runs for an unchanged release as well. With --offline alone, reindex is false and skip
    // is true; --offline with --reindex was refused at the start.
    const output::LifecycleIndexResult indexing = index::auto_reindex_after_change(
        "bundle update", *service,
        {.reindex = options.lifecycle.reindex,
         .skip = options.lifecycle.no_reindex || options.offline,
         .auto_reindex = config::auto_reindex_enabled()});
    // The document is built from the preview's plan, not from the install outcome, and waits for
    // the reindex because it carries that result.
    if (json) {
        output::print_bundle_update_result(plan, false, indexing);
    } else {
        index::print_reindex_outcome(indexing);
    }
}

}  // namespace plumewise::cli::bundle
