/*
 * Reports a planned or applied `skill add`. Each public printer first looks at the JSON option: in
 * JSON mode it fills one lifecycle document and returns, otherwise it prints text lines. Project
 * and global targets have separate document builders because a project target wraps a
 * PlannedChange while a global target carries its id and revisions itself. An empty Reindexed
 * stands for a preview, which the project and applied global documents show as a skipped index
 * step and the text output leaves out.
 */
#include "commands/skill/add_output.hpp"

#include <algorithm>
#include <string>

#include "commands/index/post_change_reindex.hpp"
#include "plumewise/cli/output/lifecycle_result.hpp"
#include "plumewise/cli/output/line_printer.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/model/skill_id.hpp"
#include "plumewise/foundation/containers/sort_unique.hpp"
#include "plumewise/foundation/text/join.hpp"

namespace plumewise::cli::skill {

namespace {

// The optional alone decides this, not the dry-run option, so callers have to pass an empty value
// for a preview.
output::LifecycleIndexResult index_result(const Reindexed& reindex) {
    if (!reindex) return output::LifecycleIndexResult::preview_skipped();
    return index::lifecycle_index_result("add", *reindex);
}

output::LifecycleTarget lifecycle_target(const core::project_apply::PlannedChange& change) {
    return output::LifecycleTarget::changed_by(change.id, change.current_revision, change.target_revision, change.changes);
}

// Serves both the single and the recursive add; a single add passes a list of one, and
// `failure_prefix` tells the two apart when printing fails.
void print_document(const SkillAddOptions& options, const std::vector<core::project_apply::ProjectAddTarget>& targets,
                    const Reindexed& reindex, std::string_view failure_prefix) {
    output::LifecycleDocument document{.dry_run = options.lifecycle.dry_run};
    for (const core::project_apply::ProjectAddTarget& target : targets) {
        document.targets.push_back(lifecycle_target(target.change));
        // Diagnostics are kept in target order with duplicates, unlike the recursive text output,
        // which sorts them and prints each once.
        document.diagnostics.insert(document.diagnostics.end(), target.change.diagnostics.begin(),
                                    target.change.diagnostics.end());
    }
    // The outcome is computed from the converted targets, so this has to follow the loop.
    document.outcome = output::outcome_of_targets(document.targets);
    // The first target's list stands for the whole run. The empty check is needed because front()
    // on an empty vector is undefined.
    document.refreshed_repositories =
        targets.empty() ? std::vector<std::string>{} : targets.front().refreshed_repositories;
    document.indexing = index_result(reindex);
    output::print_lifecycle_document(document, failure_prefix);
}

/// The name the skill registry gives the id, else the id itself.
std::string registered_name(const std::string& id, const core::service::PlumewiseService& service) {
    // The lookup only improves the wording of a success line, so a ServiceError from the id check
    // or the registry falls back to the id instead of making the add look failed. Other exceptions
    // still pass through.
    try {
        if (const auto skill = service.skill_manager()->get_skill(core::model::validate_skill_id(id))) return skill->name;
    } catch (const core::ServiceError&) {
    }
    return id;
}

// For example `pptx at revision 1.2.3`.
std::string at_revision(const core::project_apply::PlannedChange& change) { return change.id + " at revision " + change.target_revision; }

void print_refreshed(const std::vector<std::string>& repositories, std::string_view prefix) {
    for (const std::string& name : repositories) output::print_line(std::string(prefix) + name);
}

void print_text_reindex(const Reindexed& reindex) {
    if (reindex) index::print_reindex_notice("add", *reindex);
}

// Differs from print_document in setting the scope to "global" and in adding no diagnostics. The
// refreshed list belongs to the whole result here, so it is passed in rather than taken from a
// target.
void print_global_document(const std::vector<core::project_apply::GlobalAddTarget>& targets, bool dry_run,
                           const std::vector<std::string>& refreshed, const output::LifecycleIndexResult& indexing) {
    output::LifecycleDocument document{.scope = "global", .dry_run = dry_run};
    for (const core::project_apply::GlobalAddTarget& target : targets) {
        document.targets.push_back(
            output::LifecycleTarget::changed_by(target.id, target.current_revision, target.target_revision, target.changes));
    }
    document.outcome = output::outcome_of_targets(document.targets);
    document.refreshed_repositories = refreshed;
    document.indexing = indexing;
    output::print_lifecycle_document(document, "Failed to serialize global add result: ");
}

}  // namespace

void print_global_add_preview(const SkillAddOptions& options, const core::project_apply::GlobalAddResult& planned) {
    if (options.lifecycle.json) {
        // The index result is fixed to the skipped form because this function only handles
        // previews and receives no reindex.
        print_global_document(planned.targets, true, planned.refreshed_repositories,
                              output::LifecycleIndexResult::preview_skipped());
        return;
    }
    const auto& targets = planned.targets;
    // all_of is true for an empty list, so a plan without targets also reads as already satisfied.
    // A single changed target is enough to list them all, the unchanged ones included.
    if (std::all_of(targets.begin(), targets.end(), [](const auto& target) { return target.changes.empty(); })) {
        output::print_line("Selected global skills are already satisfied; no changes were applied");
        return;
    }
    for (const core::project_apply::GlobalAddTarget& target : targets) {
        // A skill that is not yet installed prints as `pptx: not installed -> 1.2.3 (change)`
        // after the bullet.
        output::print_line("  \u2022 " + target.id + ": " + target.current_revision.value_or("not installed") + " -> " +
                           target.target_revision + (target.changes.empty() ? " (unchanged)" : " (change)"));
    }
    output::print_line("No changes were applied");
}

void print_global_add_applied(const SkillAddOptions& options, const core::project_apply::GlobalAddResult& report,
                              const Reindexed& reindex) {
    if (options.lifecycle.json) {
        print_global_document(report.targets, false, report.refreshed_repositories, index_result(reindex));
        return;
    }
    // The reindex notice comes before the success line here, whereas the project printers put it
    // last.
    print_text_reindex(reindex);
    // Names the root ids of the report, not each target in it; two roots print as `pptx, docx`.
    output::print_line("Successfully added global skill(s): " + foundation::text::join(report.root_ids, ", "));
}

void print_single_add(const SkillAddOptions& options, const core::project_apply::ProjectAddTarget& target,
                      const core::service::PlumewiseService& service, const Reindexed& reindex) {
    if (options.lifecycle.json) {
        print_document(options, {target}, reindex, "Failed to serialize add result: ");
        return;
    }
    const core::project_apply::PlannedChange& change = target.change;
    // A preview returns before registered_name is reached, so it shows the plain id and does not
    // ask the skill registry.
    if (options.lifecycle.dry_run) {
        // A change list that is empty means nothing to do: `pptx at revision 1.2.3 is already
        // satisfied; no changes were applied`. Otherwise the line starts with `Would add`.
        output::print_line(change.changes.empty() ? at_revision(change) + " is already satisfied; no changes were applied"
                                          : "Would add " + at_revision(change) + "; no changes were applied");
        print_refreshed(target.refreshed_repositories, "Resolved from refreshed repository metadata: ");
        return;
    }
    output::print_line("Successfully added skill: " + registered_name(change.id, service) + " (v" + change.target_revision + ")");
    output::print_line(output::format_ok_line("Updated skill-project.toml and skills.lock"));
    for (const std::string& diagnostic : change.diagnostics) output::print_remark_line(output::format_warning_line(diagnostic));
    print_refreshed(target.refreshed_repositories, "   Refreshed repository metadata: ");
    print_text_reindex(reindex);
}

void print_recursive_add(const SkillAddOptions& options, const std::vector<core::project_apply::ProjectAddTarget>& targets,
                         const Reindexed& reindex) {
    if (options.lifecycle.json) {
        print_document(options, targets, reindex, "Failed to serialize recursive add result: ");
        return;
    }
    std::vector<std::string> diagnostics;
    for (const core::project_apply::ProjectAddTarget& target : targets) {
        const core::project_apply::PlannedChange& change = target.change;
        // Tested before the dry-run option, so a satisfied skill reads the same in a preview and
        // in an applied add.
        if (change.changes.empty()) {
            output::print_line(change.id + " is already satisfied");
        } else if (options.lifecycle.dry_run) {
            output::print_line("Would add " + at_revision(change));
        } else {
            output::print_line("Successfully added skill: " + change.id + " (v" + change.target_revision + ")");
        }
        // Gathered over all targets and printed after the loop, so a warning shared by several
        // skills appears once. Sorting for that gives up the order of the targets.
        diagnostics.insert(diagnostics.end(), change.diagnostics.begin(), change.diagnostics.end());
    }
    for (const std::string& diagnostic : foundation::containers::sorted_unique(std::move(diagnostics))) {
        output::print_remark_line(output::format_warning_line(diagnostic));
    }
    if (options.lifecycle.dry_run) output::print_line("No changes were applied");
    print_text_reindex(reindex);
}

}  // namespace plumewise::cli::skill
