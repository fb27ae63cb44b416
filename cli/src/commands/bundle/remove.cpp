// `bundle remove`: the option checks, the refusal of unattended removal, a plan that serves
// --dry-run, the confirmation, a second plan of the project as it is after the answer, and the
// commit of that plan.

#include <string>
#include <vector>

#include "commands/bundle/declarations.hpp"
#include "commands/bundle/project.hpp"
#include "commands/bundle/remove.hpp"
#include "commands/common/removal_confirmation.hpp"
#include "commands/index/post_change_reindex.hpp"
#include "plumewise/cli/config/project_settings.hpp"
#include "plumewise/cli/context/cli_context.hpp"
#include "plumewise/cli/json_boundary/cli_error.hpp"
#include "plumewise/cli/output/line_printer.hpp"
#include "plumewise/cli/output/removal_result.hpp"
#include "plumewise/core/bundles/bundle_removal.hpp"

namespace plumewise::cli::bundle {

namespace bundles = core::bundles;

void remove_installed_bundle(const BundleRemoveOptions& options, const bundles::BundleCommitSeams& seams) {
    const common::LifecycleSwitches& lifecycle = options.lifecycle;
    check_bundle_change_switches(options.scope, lifecycle);
    // Nobody can answer the question in JSON mode.
    if (!lifecycle.dry_run && !options.force && (lifecycle.json || output::is_machine_output())) {
        throw json_boundary::CliError::validation("Non-interactive removal requires --force; use --dry-run to preview changes");
    }
    // Getting the service looks for the project: the checks that need none come first.
    const std::shared_ptr<core::service::PlumewiseService> service =
        options.context->service(options.scope.skills_dir, options.scope.global);
    const bundles::BundleContext context{
        .project_root = find_bundle_project_root(), .skills_dir = service->config().storage_path, .managed = {}};

    const bundles::BundleRemovalSummary summary = bundles::remove_bundle(context, options.bundle_id).summary;
    if (lifecycle.dry_run) {
        output::print_removal_result(summary, true, lifecycle.json);
        return;
    }
    const std::vector<std::string> items = {"bundle " + options.bundle_id};
    common::confirm_removal(items, options.force);

    // The project may have changed while the question waited for its answer.
    const bundles::BundleRemovalPlan plan = bundles::remove_bundle(context, options.bundle_id);
    const bundles::BundleCommit commit{.removals = plan.summary.removed,
                                       .installs = {},
                                       .next = plan.state,
                                       .expected = plan.expected,
                                       .history = std::nullopt};
    const bundles::BundleCommitReport report = bundles::commit_bundle_lifecycle(context, commit, nullptr, seams);
    warn_unreleased_lease(report.release_failure);
    if (!lifecycle.json) {
        output::print_line("Removed bundle: " + options.bundle_id);
        output::print_line(output::format_ok_line("Updated skill-project.toml and skills.lock"));
    }

    index::auto_reindex_with_notice("bundle remove", *service,
                             {.reindex = lifecycle.reindex, .skip = lifecycle.no_reindex, .auto_reindex = config::auto_reindex_enabled()});
    if (lifecycle.json) output::print_removal_result(summary, false, true);
}

void bundle_remove_command(const BundleRemoveOptions& options) { remove_installed_bundle(options, {}); }

}  // namespace plumewise::cli::bundle
