/*
 * Turns an apply's outcome into lines of text. print_managed_outcome collects the lines in a fixed
 * order, from the general result through the entries to the hooks, timer and report, and joins
 * them at the end. Empty lists and unset optionals add no line, except that an empty target list
 * is stated in words.
 */
#include "commands/managed/managed_outcome_text.hpp"

#include <vector>

#include "plumewise/foundation/text/join.hpp"

namespace plumewise::cli::managed {

namespace mm = core::managed;

namespace {

// "  <word padded to 8> <path>", so that the paths of all three lists start in one column.
void entry_lines(std::vector<std::string>& lines, std::string word, const std::vector<mm::EntryChange>& entries) {
    // resize also cuts, so a word of more than 8 characters would lose its end; "deployed" fits
    // exactly and "adopted" gets one space.
    word.resize(8, ' ');
    for (const mm::EntryChange& entry : entries) lines.push_back("  " + word + " " + entry.path.string());
}

// The sequence number is shown only for an accepted report; a refusal carries its problem when
// there is one.
std::string report_line(const mm::ReportDelivery& report) {
    if (report.accepted) return "  report   #" + std::to_string(report.sequence) + " accepted";
    if (!report.problem) return "  report   not accepted";
    return "  report   not accepted: " + *report.problem;
}

}  // namespace

std::string_view quarantine_reason_name(mm::QuarantineReason reason) {
    switch (reason) {
        case mm::QuarantineReason::Blocked: return "Blocked";
        case mm::QuarantineReason::NotAllowed: return "NotAllowed";
        case mm::QuarantineReason::Modified: return "Modified";
    }
    // Reached only for a value outside the cases above. A new reason without its own case would be
    // shown as "Modified".
    return "Modified";
}

std::string print_managed_outcome(const mm::ApplyOutcome& outcome) {
    std::vector<std::string> lines;
    if (outcome.enrolled_now) lines.push_back("Enrolled this user.");
    // The subject line is always present, so the text is never empty. An expired state is still
    // reported as applied, with the note that skills stayed as they were.
    lines.push_back("Applied the managed state for " + outcome.subject +
                    (outcome.expired ? " (expired: no skills were added, changed or removed)" : "") + ".");
    if (outcome.state_problem) lines.push_back("Used the last accepted state: " + *outcome.state_problem);
    if (outcome.sign_in_needed) lines.emplace_back(kSignInSentence);
    if (outcome.targets.empty()) lines.push_back("No agent targets were found for this user.");
    for (const auto& target : outcome.targets) lines.push_back("  target   " + target.string());
    entry_lines(lines, "deployed", outcome.deployed);
    entry_lines(lines, "adopted", outcome.adopted);
    entry_lines(lines, "removed", outcome.removed);
    // Each line gives where the content was, the reason, and where it is kept now. The word is
    // longer than 8 characters, so these paths start further right than those of the lists above.
    for (const mm::QuarantineRecord& record : outcome.quarantined) {
        lines.push_back("  quarantined " + record.former_path.string() + " (" +
                        std::string(quarantine_reason_name(record.reason)) + ") -> " + record.content_path.string());
    }
    for (const auto& path : outcome.collisions) {
        lines.push_back("  collision " + path.string() + ": not Plumewise's and not the listed content; left alone");
    }
    for (const auto& path : outcome.project_clashes) {
        lines.push_back("  clash    " + path.string() + ": a project skill has the id of a managed skill");
    }
    for (const auto& [subject, text] : outcome.failures) lines.push_back("  failed   " + subject + ": " + text);
    for (const std::string& warning : outcome.warnings) lines.push_back("  warning  " + warning);
    if (!outcome.hooks.empty()) lines.push_back("  hooks    " + foundation::text::join(outcome.hooks, ", "));
    for (const std::string& approval : outcome.hook_approvals) lines.push_back("  approve  " + approval);
    if (outcome.timer) lines.push_back("  timer    " + *outcome.timer);
    if (outcome.report) lines.push_back(report_line(*outcome.report));
    return foundation::text::join(lines, "\n");
}

}  // namespace plumewise::cli::managed
