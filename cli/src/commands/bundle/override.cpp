// `bundle override`: the option checks, a preview that serves --dry-run and the JSON document,
// then the declare or reset procedure and the reindex.

#include <string>

#include "commands/bundle/declarations.hpp"
#include "commands/bundle/override.hpp"
#include "commands/bundle/project.hpp"
#include "commands/index/post_change_reindex.hpp"
#include "plumewise/cli/config/project_settings.hpp"
#include "plumewise/cli/context/cli_context.hpp"
#include "plumewise/cli/json_boundary/cli_error.hpp"
#include "plumewise/cli/output/bundle_override_result.hpp"
#include "plumewise/cli/output/line_printer.hpp"
#include "plumewise/core/bundles/override_reset.hpp"

namespace plumewise::cli::bundle {

namespace bundles = core::bundles;

namespace {

// Works out the result document by preparation alone, for both forms of the command. The reset
// branch needs no check of options.reset, because the caller has already made sure that a missing
// --from means --reset.
bundles::BundleOverrideResult preview(const bundles::BundleContext& context, const BundleOverrideOptions& options) {
    if (options.from) return bundles::prepare_bundle_override(context, options.skill_id, *options.from);
    return bundles::override_reset_result(options.skill_id, bundles::prepare_override_reset(context, options.skill_id));
}

// A reset can find nothing to undo, so its wording follows outcome.changed; declaring always
// reports the declaration.
std::string outcome_line(const BundleOverrideOptions& options, const bundles::BundleOverrideOutcome& outcome) {
    if (options.from) return "Declared personal override for " + options.skill_id;
    return outcome.changed ? "Reset personal override for " + options.skill_id
                           : "Personal override for " + options.skill_id + " is already reset";
}

}  // namespace

// The seams parameter lets tests steer the change itself; the command passes an empty set.
void override_bundle_member(const BundleOverrideOptions& options, const bundles::BundleOverrideSeams& seams) {
    const common::LifecycleSwitches& lifecycle = options.lifecycle;
    check_bundle_change_switches(options.scope, lifecycle);
    // Equal values mean both or neither: --from with --reset compares true to true, and giving
    // none compares false to false. Past this line, options.from alone decides the branch.
    if (options.from.has_value() == options.reset) throw json_boundary::CliError::validation("Choose either --from DIRECTORY or --reset");
    // Getting the service looks for the project: the checks that need none come first.
    const std::shared_ptr<core::service::PlumewiseService> service =
        options.context->service(options.scope.skills_dir, options.scope.global);
    const bundles::BundleContext context{
        .project_root = find_bundle_project_root(), .skills_dir = service->config().storage_path, .managed = {}};

    // Runs for real changes too, so errors in preparation surface before anything is changed, and
    // the result is kept for the JSON document at the end.
    const bundles::BundleOverrideResult result = preview(context, options);
    if (lifecycle.dry_run) {
        output::print_bundle_override_result(result, true, lifecycle.json);
        return;
    }
    // This goes back to the context and options instead of using the preview, which serves only
    // for output.
    const bundles::BundleOverrideOutcome outcome = options.from ? bundles::declare_bundle_override(context, options.skill_id, *options.from, seams)
                     : bundles::reset_bundle_override(context, options.skill_id, seams);
    // The change already stands at this point, so a lease that was not released is a warning and
    // not a failure.
    warn_unreleased_lease(outcome.release_failure);
    if (!lifecycle.json) output::print_line(outcome_line(options, outcome));

    // Reindexing comes after the change so that it works on the new member content. The two
    // switches and the configured default are passed together, leaving the choice to the callee.
    index::auto_reindex_with_notice("bundle override", *service,
                             {.reindex = lifecycle.reindex, .skip = lifecycle.no_reindex, .auto_reindex = config::auto_reindex_enabled()});
    // The JSON document is printed last, after the reindex, whereas the text line above appears
    // before it.
    if (lifecycle.json) output::print_bundle_override_result(result, false, true);
}

void bundle_override_command(const BundleOverrideOptions& options) { override_bundle_member(options, {}); }

}  // namespace plumewise::cli::bundle
