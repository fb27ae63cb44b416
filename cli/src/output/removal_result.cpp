/*
 * Reports the removal of project skills, global skills or a bundle, as JSON or plain lines. The
 * two skill printers differ only in a table of words and share print_skill_removal, which compares
 * the requested ids with the lists of a removal plan. JSON for skills and bundles alike goes
 * through print_removal_json into the lifecycle document. The plain text is worded as a preview;
 * dry_run reaches only the JSON.
 */
#include "plumewise/cli/output/removal_result.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "plumewise/cli/output/line_printer.hpp"
#include "plumewise/foundation/text/join.hpp"

namespace plumewise::cli::output {

namespace {

using core::project_apply::ProjectRemovalPlan;
using foundation::text::join;

bool lists(const std::vector<std::string>& ids, const std::string& id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

/// How one scope names the lists of a plan in a target's `changes`.
struct ScopeWords {
    std::string_view scope;
    std::string_view root;  ///< for an id in `manifest_removals`
    std::string_view lock;  ///< for an id in `lock_removals`
    std::string_view nothing_installed;
};

// The words for root and lock end up in the JSON changes, so altering them alters the output
// format.
constexpr ScopeWords kProjectWords{"project", "manifest", "lock",
                                   "No requested skills are installed; no changes would be made"};
constexpr ScopeWords kGlobalWords{"global", "global root", "global lock",
                                  "No requested global skills are installed; no changes would be made"};

LifecycleTarget target(const std::string& id, std::string outcome, std::optional<std::string> current_revision,
                       std::vector<std::string> changes, const std::vector<std::string>& retained) {
    // A removal has no revision to move to, so target_revision stays unset and prints as null.
    return LifecycleTarget{.id = id,
                           .outcome = std::move(outcome),
                           .current_revision = std::move(current_revision),
                           .target_revision = std::nullopt,
                           .changes = std::move(changes),
                           .retained = retained};
}

std::vector<std::string> change_words(const std::string& id, const ProjectRemovalPlan& plan, const ScopeWords& words) {
    // An id can be in several lists, and the words come in a fixed order: a project id in
    // manifest_removals and folder_removals gives "manifest", "delete files".
    std::vector<std::string> changes;
    if (lists(plan.manifest_removals, id)) changes.emplace_back(words.root);
    if (lists(plan.lock_removals, id)) changes.emplace_back(words.lock);
    if (lists(plan.folder_removals, id)) changes.emplace_back("delete files");
    return changes;
}

void print_skill_removal(const std::vector<std::string>& requested, const ProjectRemovalPlan& plan, bool dry_run,
                         bool json, const ScopeWords& words) {
    if (json) {
        const std::vector<std::string> absent = absent_ids(requested, plan);
        std::vector<LifecycleTarget> targets;
        for (const std::string& id : requested) {
            // Each target carries the retained list of the whole plan, not just entries tied to
            // its id.
            targets.push_back(target(id, lists(absent, id) ? "unchanged" : "changed", std::nullopt,
                                     change_words(id, plan, words), plan.retained));
        }
        // The overall outcome comes from the plan, not from the outcomes of the targets.
        print_removal_json(words.scope, dry_run, targets, plan.changes_anything() ? "changed" : "unchanged");
        return;
    }
    if (!plan.changes_anything()) {
        print_line(words.nothing_installed);
        return;
    }
    print_line("Would remove " + join(requested, ", ") + "; no changes were applied");
    if (!plan.retained.empty()) print_line("Retained skills: " + join(plan.retained, ", "));
}

}  // namespace

// Gives the requested ids that the plan mentions nowhere, in request order. An id listed only in
// plan.retained does not count as absent, and duplicates in the request are kept.
std::vector<std::string> absent_ids(const std::vector<std::string>& requested, const ProjectRemovalPlan& plan) {
    std::vector<std::string> absent;
    for (const std::string& id : requested) {
        if (!lists(plan.manifest_removals, id) && !lists(plan.lock_removals, id) && !lists(plan.folder_removals, id) &&
            !lists(plan.retained, id)) {
            absent.push_back(id);
        }
    }
    return absent;
}

void print_removal_json(std::string_view scope, bool dry_run, std::vector<LifecycleTarget> targets,
                        std::string_view outcome) {
    // With refreshed_repositories unset and with_indexing false, the rendered document has neither
    // a resolution nor an indexing section.
    const LifecycleDocument document{.scope = std::string(scope),
                                     .outcome = std::string(outcome),
                                     .dry_run = dry_run,
                                     .targets = std::move(targets),
                                     .diagnostics = {},
                                     .refreshed_repositories = std::nullopt,
                                     .with_indexing = false,
                                     .indexing = std::nullopt};
    print_lifecycle_document(document, "Failed to serialize removal result: ");
}

void print_project_removal_result(const std::vector<std::string>& requested, const ProjectRemovalPlan& plan, bool dry_run,
                                  bool json) {
    print_skill_removal(requested, plan, dry_run, json, kProjectWords);
}

void print_global_removal_result(const std::vector<std::string>& requested, const ProjectRemovalPlan& plan, bool dry_run,
                                 bool json) {
    print_skill_removal(requested, plan, dry_run, json, kGlobalWords);
}

void print_removal_result(const core::bundles::BundleRemovalSummary& summary, bool dry_run, bool json) {
    if (json) {
        // Removing a and promoting an override b gives "delete a", "promote override b",
        // "manifest", "lock"; the last two are added for every bundle removal.
        std::vector<std::string> changes;
        for (const std::string& id : summary.removed) changes.push_back("delete " + id);
        for (const std::string& id : summary.promoted) changes.push_back("promote override " + id);
        changes.insert(changes.end(), {"manifest", "lock"});
        // The bundle version fills current_revision; target and document are reported as changed
        // even when the removed and promoted lists are empty.
        print_removal_json("project", dry_run, {target(summary.bundle_id, "changed", summary.version, changes, summary.retained)},
                           "changed");
        return;
    }
    print_line("Would remove bundle " + summary.bundle_id + "@" + summary.version + "; no changes were applied");
    if (!summary.retained.empty()) print_line("Retained members: " + join(summary.retained, ", "));
}

}  // namespace plumewise::cli::output
