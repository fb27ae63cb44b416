/*
 * Reports the result of a bundle override either as one plain sentence or, for JSON, as a
 * lifecycle document with a single target. In both forms result.changed decides between changed
 * and unchanged.
 */
#include "plumewise/cli/output/bundle_override_result.hpp"

#include <string>

#include "plumewise/cli/output/lifecycle_result.hpp"
#include "plumewise/cli/output/line_printer.hpp"

namespace plumewise::cli::output {

void print_bundle_override_result(const core::bundles::BundleOverrideResult& result, bool dry_run, bool json) {
    const std::string outcome = result.changed ? "changed" : "unchanged";
    if (!json) {
        print_line(result.changed ? "Would change personal override for " + result.id + "; no changes were applied"
                                  : "Personal override for " + result.id + " is already unchanged");
        // The plain form ends here, so revisions, changes and retained items appear only in the
        // document.
        return;
    }
    // The outcome is given directly from result.changed and not worked out from the revisions.
    LifecycleDocument document = single_target_document(LifecycleTarget{.id = result.id,
                                                                        .outcome = outcome,
                                                                        .current_revision = result.current_revision,
                                                                        .target_revision = result.target_revision,
                                                                        .changes = result.changes,
                                                                        .retained = result.retained},
                                                        dry_run);
    // No indexing result reaches this function, so the flag is cleared before printing.
    document.with_indexing = false;
    print_lifecycle_document(document, "Failed to serialize override result: ");
}

}  // namespace plumewise::cli::output
