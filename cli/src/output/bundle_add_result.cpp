/*
 * Prints a bundle change plan as a lifecycle document with one target, built from the plan's
 * revisions and changes.
 */
#include "plumewise/cli/output/bundle_add_result.hpp"

namespace plumewise::cli::output {

void print_bundle_add_result(const BundleChangePlan& plan, bool dry_run,
                             const std::optional<LifecycleIndexResult>& indexing) {
    LifecycleTarget target = LifecycleTarget::changed_by(plan.id, plan.current_revision, plan.target_revision, plan.changes);
    target.retained = plan.retained;
    LifecycleDocument document{.dry_run = dry_run, .targets = {std::move(target)}, .indexing = indexing};
    // Has to follow the filling of targets, since the overall outcome is worked out from them.
    document.outcome = outcome_of_targets(document.targets);
    print_lifecycle_document(document, "Failed to serialize bundle add result: ");
}

}  // namespace plumewise::cli::output
