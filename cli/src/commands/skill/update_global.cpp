/*
 * Updates the user's global skills in fixed stages: load the scope from the lock file, check its
 * integrity, plan, then either stop at the preview or apply, reindex and report. The scope moves
 * into the plan and the plan into the apply step, so neither can be used after its stage. Text
 * mode prints line by line as the stages pass, while JSON mode prints a single document at
 * whichever stage ends the run. Failed targets surface as an error after the result has been
 * printed.
 */
#include "commands/skill/update_global.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/common/global_scope.hpp"
#include "commands/index/post_change_reindex.hpp"
#include "commands/skill/update_strategy.hpp"
#include "plumewise/cli/config/project_settings.hpp"
#include "plumewise/cli/config/service_configuration.hpp"
#include "plumewise/cli/context/cli_context.hpp"
#include "plumewise/cli/output/lifecycle_result.hpp"
#include "plumewise/cli/output/line_printer.hpp"
#include "plumewise/foundation/text/join.hpp"

namespace plumewise::cli::skill {

namespace {

namespace fs = std::filesystem;
using core::project_apply::GlobalUpdateEntry;

// Ties diagnostics to a target by their opening "{id}:". The colon belongs to the match: without
// it the id "lint" would also claim "lint-extra: not found".
bool starts_a_failure(const std::string& id, const std::vector<std::string>& diagnostics) {
    return std::any_of(diagnostics.begin(), diagnostics.end(),
                       [&](const std::string& diagnostic) { return diagnostic.starts_with(id + ":"); });
}

// The order of the tests sets the priority: a target with a diagnostic of its own is "failed" even
// if it is also retained or has changes, and a retained one is "blocked" whatever its change list
// holds.
std::string target_outcome(const GlobalUpdateEntry& entry, const std::vector<std::string>& diagnostics) {
    if (starts_a_failure(entry.id, diagnostics)) return "failed";
    if (entry.retained) return "blocked";
    return entry.changes.empty() ? "unchanged" : "changed";
}

// Derived from two facts only, whether an entry has changes and whether there are diagnostics. One
// changed entry and no diagnostics give "changed", the same entry with a diagnostic "partial";
// without changes the results are "unchanged" and "failed". An integrity problem, reported with no
// entries at all, is therefore "failed".
std::string document_outcome(const std::vector<GlobalUpdateEntry>& entries, const std::vector<std::string>& diagnostics) {
    const bool labelled =
        std::any_of(entries.begin(), entries.end(), [](const GlobalUpdateEntry& entry) { return !entry.changes.empty(); });
    if (labelled) return diagnostics.empty() ? "changed" : "partial";
    return diagnostics.empty() ? "unchanged" : "failed";
}

void print_global_update_result(const std::vector<GlobalUpdateEntry>& entries, bool dry_run,
                                const std::vector<std::string>& diagnostics,
                                const std::optional<output::LifecycleIndexResult>& indexing) {
    // A missing indexing result means the run ended before that stage, and the document then says
    // it was skipped. The diagnostics passed in serve twice: they are listed as they are, and they
    // decide the outcome of the document and of each target.
    output::LifecycleDocument document{.scope = "global",
                                       .outcome = document_outcome(entries, diagnostics),
                                       .dry_run = dry_run,
                                       .diagnostics = diagnostics,
                                       .refreshed_repositories = std::vector<std::string>{},
                                       .indexing = indexing.value_or(output::LifecycleIndexResult::skipped("update did not reach indexing"))};
    for (const GlobalUpdateEntry& entry : entries) {
        document.targets.push_back({.id = entry.id,
                                    .outcome = target_outcome(entry, diagnostics),
                                    .current_revision = entry.current_revision,
                                    .target_revision = entry.target_revision,
                                    .changes = entry.changes,
                                    .retained = entry.retained ? std::vector<std::string>{"retained because another target failed"}
                                                               : std::vector<std::string>{}});
    }
    output::print_lifecycle_document(document, "Failed to serialize global update result: ");
}

/// Nothing to update: an empty document, or the information line.
void print_nothing(const SkillUpdateOptions& options, bool preview, const std::string& info) {
    if (options.lifecycle.json) {
        print_global_update_result({}, preview, {}, std::nullopt);
    } else {
        output::print_line(output::format_info_line(info));
    }
}

void describe_plan(const std::vector<GlobalUpdateEntry>& entries) {
    for (const GlobalUpdateEntry& entry : entries) {
        output::print_line("  \u2022 " + entry.id + ": " + entry.current_revision.value_or("not installed") + " -> " +
                           entry.target_revision + " (" +
                           (entry.changes.empty() ? std::string("unchanged") : foundation::text::join(entry.changes, ", ")) + ")");
    }
}

// Holds the options by reference, so they must outlive the planning call. Unlike the project
// update's callback it prints no notice for pinned skills.
core::project_apply::UpdateOrigin global_update_origin(const SkillUpdateOptions& options) {
    return [&options](const std::string& id, const core::model::Origin& origin, const std::string& version) {
        return resolve_update_strategy(origin, version, options, "Cannot update '" + id + "': Validation error: ");
    };
}

// JSON mode gets an object without callbacks, so that no progress lines are mixed with the
// document. In text mode each line appears when the core reports that skill.
core::project_apply::GlobalUpdateProgress text_progress(bool json) {
    if (json) return {};
    return {.updated = [](const std::string& id) { output::print_line("  " + output::format_ok_line("Updated " + id)); },
            .retained =
                [](const std::string& id) {
                    output::print_line("  " + output::format_warning_line("Retained " + id + " because another target failed"));
                },
            .removed = [](const std::string& id) { output::print_line("  " + output::format_ok_line("Removed obsolete " + id)); }};
}

// The removal and lock file lines appear only for counts above zero, while the "Updated" line is
// printed even for 0. Indexing outcomes other than "succeeded" and "failed" print nothing, and a
// failed one is only a warning: it does not make the command fail here.
void print_applied(const core::project_apply::GlobalUpdateOutcome& outcome, const output::LifecycleIndexResult& indexing) {
    output::print_line("");
    output::print_line(output::format_ok_line("Updated " + std::to_string(outcome.updated) + " global skill(s)"));
    if (outcome.removed > 0) output::print_line("   Removed " + std::to_string(outcome.removed) + " obsolete dependency skill(s)");
    if (outcome.updated > 0) output::print_line("   Updated global-skills.lock");
    if (indexing.outcome == "succeeded") {
        output::print_line("   Indexed " + std::to_string(indexing.count) + " skill(s)");
    } else if (indexing.outcome == "failed") {
        output::print_remark_line(output::format_warning_line(indexing.diagnostic.value_or("automatic indexing failed")));
    }
}

}  // namespace

void update_global_skills(const SkillUpdateOptions& options, const core::project_apply::GlobalUpdateSeams& seams) {
    const bool json = options.lifecycle.json;
    const bool preview = options.check || options.lifecycle.dry_run;
    const fs::path lock_path = common::resolve_global_lock_path();
    const fs::path skills_dir = config::resolve_scope_skills_directory(true);
    // The scope is empty when there is no global lock file, which is kept apart from a lock that
    // yields no selected skills. Both end the command without an error, and before a service is
    // requested.
    std::optional<core::project_apply::GlobalUpdateScope> scope =
        core::project_apply::load_global_update_scope(lock_path, skills_dir, options.skill_id);
    if (!scope) return print_nothing(options, preview, "No global-skills.lock found. Run 'plumewise skill add --global <skill>' first.");
    if (scope->selected_roots.empty()) return print_nothing(options, preview, "No global skills to update");

    // No skills directory is passed, and none is lost: check_options refuses --skills-dir together
    // with --global.
    core::service::PlumewiseService& service = *options.context->service(std::nullopt, true);
    const std::vector<std::string> problems =
        core::project_apply::global_update_integrity_problems(*scope, service.config().storage_path);
    // Integrity problems stop the run before planning. JSON mode still gets its document, with the
    // problems as diagnostics and no targets, before the error that joins them with "; " is
    // thrown.
    if (!problems.empty()) {
        if (json) print_global_update_result({}, preview, problems, std::nullopt);
        throw json_boundary::CliError::config("Global update planning failed: " + foundation::text::join(problems, "; "));
    }
    core::project_apply::GlobalUpdatePlan plan =
        core::project_apply::plan_global_update(std::move(*scope), service, global_update_origin(options), preview,
                                                options.offline);
    // Printed ahead of the preview test, so a preview and a real update show the same plan lines.
    if (!json) describe_plan(plan.entries);
    if (preview) {
        if (json) {
            print_global_update_result(plan.entries, true, {}, output::LifecycleIndexResult::preview_skipped());
        } else {
            output::print_line(output::format_info_line("No changes were applied"));
        }
        // Leaving here keeps a preview away from the apply and reindexing steps below.
        return;
    }

    if (!json) {
        output::print_line("Updating global skills...");
        output::print_line("");
    }
    const core::project_apply::GlobalUpdateOutcome outcome =
        core::project_apply::apply_global_update(std::move(plan), service, text_progress(json), seams);
    // Reached even when some targets failed, since the failures are looked at only after
    // reporting; skills that did get updated can still be indexed.
    const output::LifecycleIndexResult indexing =
        index::auto_reindex_after_change("update", service,
                                  index::ReindexRequest{.reindex = options.lifecycle.reindex,
                                                 .skip = options.lifecycle.no_reindex || options.offline,
                                                 .auto_reindex = config::auto_reindex_enabled()});
    if (json) {
        print_global_update_result(outcome.entries, false, outcome.failures, indexing);
    } else {
        print_applied(outcome, indexing);
    }
    // The error comes last so that the result, including what did succeed, is already printed. Two
    // failures "a: x" and "b: y" end the message with "a: x; b: y".
    if (outcome.failures.empty()) return;
    std::string error = "Global update partially failed: " + foundation::text::join(outcome.failures, "; ");
    // The path is added only when the core kept backups, telling the user where the inputs for a
    // recovery are.
    if (!outcome.retained_backups.empty()) error += "; recovery inputs retained at " + outcome.retained_backups.string();
    throw json_boundary::CliError::config(error);
}

}  // namespace plumewise::cli::skill
