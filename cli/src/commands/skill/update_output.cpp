/*
 * Turns planned changes into text lines or into the lifecycle document; the two forms are built
 * separately from the same list. The text form names each change with a label worked out from
 * revisions and flags, while the document passes the raw change list on and derives its outcome
 * from the finished targets.
 */
#include "commands/skill/update_output.hpp"

#include <optional>

#include "plumewise/cli/output/line_printer.hpp"
#include "plumewise/foundation/containers/sort_unique.hpp"
#include "plumewise/foundation/semver/semver.hpp"

namespace plumewise::cli::skill {

namespace {

// A revision need not be a semantic version, so a parse failure is an ordinary result here and not
// an error.
std::optional<foundation::semver::Version> semantic(const std::string& text) {
    try {
        return foundation::semver::Version::parse(text);
    } catch (const foundation::semver::SemverError&) {
        return std::nullopt;
    }
}

}  // namespace

// Equal revision texts are told apart by the flags, a changed origin winning over changed content.
std::string update_label(const PlannedChange& change) {
    if (!change.current_revision) return "install";
    if (*change.current_revision == change.target_revision) {
        if (change.origin_changed) return "provenance change";
        return change.content_changed ? "content change" : "unchanged";
    }
    const auto current = semantic(*change.current_revision);
    const auto target = semantic(change.target_revision);
    // "1.2.0" to "1.1.0" is a downgrade, and so is leaving a semantic version for a target that
    // does not parse. The rest is an upgrade: an unparsable current revision, or texts of equal
    // precedence such as "1.0.0+a" and "1.0.0+b".
    if (current && (!target || foundation::semver::compare_precedence(*current, *target) > 0)) return "downgrade";
    return "upgrade";
}

void describe_update_plan(const std::vector<PlannedChange>& changes) {
    std::vector<std::string> diagnostics;
    for (const PlannedChange& change : changes) {
        output::print_line("  \u2022 " + change.id + ": " + change.current_revision.value_or("not installed") + " -> " +
                           change.target_revision + " (" + update_label(change) + ")");
        // Collected first and printed after the loop, so a diagnostic shared by several changes
        // appears once.
        diagnostics.insert(diagnostics.end(), change.diagnostics.begin(), change.diagnostics.end());
    }
    for (const std::string& diagnostic : foundation::containers::sorted_unique(std::move(diagnostics))) {
        output::print_remark_line("  " + output::format_warning_line(diagnostic));
    }
}

void print_update_result(const std::vector<PlannedChange>& changes, bool dry_run,
                         const std::vector<std::string>& refreshed_repositories, const output::LifecycleIndexResult& indexing) {
    output::LifecycleDocument document{.scope = "project", .dry_run = dry_run, .refreshed_repositories = refreshed_repositories,
                                       .indexing = indexing};
    for (const PlannedChange& change : changes) {
        document.targets.push_back(
            output::LifecycleTarget::changed_by(change.id, change.current_revision, change.target_revision, change.changes));
        document.diagnostics.insert(document.diagnostics.end(), change.diagnostics.begin(), change.diagnostics.end());
    }
    // Has to follow the loop, because the outcome is computed from the complete list of targets.
    document.outcome = output::outcome_of_targets(document.targets);
    output::print_lifecycle_document(document, "Failed to serialize update result: ");
}

}  // namespace plumewise::cli::skill
