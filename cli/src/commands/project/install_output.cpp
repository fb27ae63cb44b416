/*
 * Prints the outcome of a project install, either as text lines or as one JSON record chosen by
 * the json switch. A dry run needs only the targets, while the printers for an applied install
 * also read what was applied and how the reindex went. Notes on bundles, repositories and editable
 * skills have a text printer of their own, and the JSON record carries the repository and editable
 * notes as diagnostics instead.
 */
#include "commands/project/install_output.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "plumewise/cli/output/install_result.hpp"
#include "plumewise/cli/output/line_printer.hpp"

namespace plumewise::cli::project {

namespace {

using core::project_apply::AppliedInstall;
using core::project_apply::LifecycleTarget;
using core::project_apply::ProjectInstallResult;
using core::project_apply::RestoredBundle;

// An empty list counts as unchanged.
bool any_changed(const std::vector<LifecycleTarget>& targets) {
    return std::any_of(targets.begin(), targets.end(), [](const LifecycleTarget& t) { return t.outcome == "changed"; });
}

// Requires result.applied to be set, since it is dereferenced unchecked.
output::InstallJsonResult install_document(const ProjectInstallResult& result, const output::LifecycleIndexResult& indexing) {
    const AppliedInstall& applied = *result.applied;
    // A restored bundle makes the whole install "changed" even if each target is unchanged.
    // Bundles are not listed in the record, so the outcome is the only place where this shows.
    const bool restored_overrides = std::any_of(applied.bundles.begin(), applied.bundles.end(),
                                                [](const RestoredBundle& bundle) { return !bundle.nothing_restored; });
    output::InstallJsonResult document{.scope = "project",
                                       .outcome = any_changed(result.targets) || restored_overrides ? "changed" : "unchanged",
                                       .dry_run = false,
                                       .targets = result.targets,
                                       .diagnostics = {}};
    for (const std::string& name : applied.refreshed_repositories) {
        document.diagnostics.push_back("refreshed repository metadata: " + name);
    }
    for (const std::string& id : applied.editable) {
        document.diagnostics.push_back("editable skill " + id + " remains mutable; content integrity is not pinned");
    }
    // Added only when the reindex left a diagnostic; otherwise the record says nothing about
    // indexing.
    if (indexing.diagnostic) document.diagnostics.push_back("indexing " + indexing.outcome + ": " + *indexing.diagnostic);
    return document;
}

// With nothing installed it returns after one line, so the indexing outcome is not printed either.
void print_installed(const AppliedInstall& applied, const output::LifecycleIndexResult& indexing) {
    if (applied.installed.empty()) {
        output::print_line(output::format_info_line("No skills selected for installation"));
        return;
    }
    std::vector<std::string> lines;
    for (const std::string& id : applied.installed) lines.push_back("  " + output::format_ok_line("Installed " + id));
    // The empty entry prints as a blank line between the skill list and the summary.
    lines.emplace_back();
    lines.push_back(output::format_ok_line("Installation complete"));
    lines.emplace_back(applied.lock_only ? "   Restored verified selections from skills.lock" : "   Updated skills.lock");
    output::print_lines(lines);
    // A diagnostic takes precedence over the count, even if the outcome is "succeeded". An outcome
    // other than that without a diagnostic prints nothing.
    if (indexing.diagnostic) {
        output::print_line("   Indexing " + indexing.outcome + ": " + *indexing.diagnostic);
    } else if (indexing.outcome == "succeeded") {
        output::print_line("   Indexed " + std::to_string(indexing.count) + " skill(s)");
    }
}

}  // namespace

// Does not read result.applied, so it can be called for a result where nothing was applied. An
// empty selection has its own text line, but in JSON it is an ordinary "unchanged" record with no
// targets.
void print_install_dry_run(const ProjectInstallOptions& options, const ProjectInstallResult& result) {
    if (options.lifecycle.json) {
        output::print_install_result({.scope = "project",
                                      .outcome = any_changed(result.targets) ? "changed" : "unchanged",
                                      .dry_run = true,
                                      .targets = result.targets,
                                      .diagnostics = {}});
        return;
    }
    if (result.targets.empty()) {
        output::print_line("No skills selected; no changes would be applied");
        return;
    }
    // A skill that is not yet there, with target revision 1.2.0, reads "a: not installed -> 1.2.0
    // (changed)".
    for (const LifecycleTarget& target : result.targets) {
        output::print_line("  " + target.id + ": " + target.current_revision.value_or("not installed") + " -> " +
                           target.target_revision.value_or("unknown") + " (" + target.outcome + ")");
    }
    output::print_line("Dry run complete; no changes were applied");
}

// Takes no options and writes plain text whatever the output mode, so a caller that prints JSON
// has to skip it or the lines would mix with the record.
void print_applied_notes(const AppliedInstall& applied) {
    for (const RestoredBundle& bundle : applied.bundles) {
        if (!bundle.nothing_restored) output::print_line("  " + output::format_ok_line("Restored bundle " + bundle.id + "@" + bundle.version));
    }
    for (const std::string& name : applied.refreshed_repositories) {
        output::print_line("   Refreshed repository metadata: " + name);
    }
    for (const std::string& id : applied.editable) {
        output::print_line("   Editable skill " + id +
                           " remains mutable; identity and target were verified, but content integrity is not pinned");
    }
}

// Both branches dereference result.applied, so this is for applied installs only, not dry runs.
void print_applied_install(const ProjectInstallOptions& options, const ProjectInstallResult& result,
                           const output::LifecycleIndexResult& indexing) {
    if (options.lifecycle.json) {
        output::print_install_result(install_document(result, indexing));
    } else {
        print_installed(*result.applied, indexing);
    }
}

}  // namespace plumewise::cli::project
