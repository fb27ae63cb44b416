/*
 * Renders one ManagedStatus as text for people or as JSON for programs. The text leaves out what
 * is unset and stops early without a source or an enrollment, whereas the JSON document has the
 * same top-level keys in every case and marks gaps with null, false or an empty array. Neither
 * form changes the status or looks anything up beyond it.
 */
#include "commands/managed/managed_status_view.hpp"

#include <vector>

#include <nlohmann/json.hpp>

#include "commands/managed/managed_outcome_text.hpp"
#include "plumewise/foundation/text/join.hpp"

namespace plumewise::cli::managed {

namespace fs = std::filesystem;
namespace mm = core::managed;
using Json = nlohmann::json;

namespace {

// The parentheses in Json(*value) matter: braces could wrap the value in a one-element array.
template <class T>
Json optional_json(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

Json optional_time(const std::optional<core::time::UtcTime>& time) {
    return time ? Json(core::time::format_rfc3339(*time)) : Json(nullptr);
}

Json path_list(const std::vector<fs::path>& paths) {
    Json list = Json::array();
    for (const fs::path& path : paths) list.push_back(path.string());
    return list;
}

// Needs `last.applied_at` to hold a value, as it is dereferenced without a test. With `report`,
// the full outcome text follows the short lines, so targets, hooks, collisions and warnings appear
// in both.
void last_apply_lines(std::vector<std::string>& lines, const mm::ApplyOutcome& last, bool report) {
    lines.push_back("Last apply: " + core::time::format_utc_display(*last.applied_at) + " (" +
                    (last.completed ? "completed" : "did not complete") + ")");
    for (const fs::path& target : last.targets) lines.push_back("  target    " + target.string());
    if (!last.hooks.empty()) lines.push_back("  hooks     " + foundation::text::join(last.hooks, ", "));
    for (const fs::path& path : last.collisions) lines.push_back("  collision " + path.string());
    for (const std::string& warning : last.warnings) lines.push_back("  warning   " + warning);
    if (report) lines.push_back(print_managed_outcome(last));
}

}  // namespace

std::string status_text(const mm::ManagedStatus& status, bool report) {
    if (!status.source) return "No managed source is configured.";
    std::vector<std::string> lines{"Source:   " + *status.source};
    // An unenrolled user sees just the source and the way to enroll; the returns up to here also
    // guarantee that status.enrollment can be dereferenced below.
    if (!status.enrollment) {
        lines.emplace_back("Not enrolled; run `plumewise managed enroll`.");
        return foundation::text::join(lines, "\n");
    }
    lines.push_back("Machine:  " + status.enrollment->machine_id);
    if (status.subject) lines.push_back("Subject:  " + *status.subject);
    if (status.expires_at) {
        lines.push_back("Expires:  " + core::time::format_utc_display(*status.expires_at) + (status.expired ? " (expired)" : ""));
    }
    if (status.state_problem) lines.push_back("State:    " + *status.state_problem);
    if (status.sign_in_needed) lines.emplace_back(kSignInSentence);
    for (const std::string& ignored : status.ignored) lines.push_back("Ignored:  " + ignored);
    if (status.report_to) lines.push_back("Report:   " + *status.report_to);
    if (status.last_apply) last_apply_lines(lines, *status.last_apply, report);
    // The body needs both the flag and a report in the status; it doesn't depend on whether there
    // was an earlier apply.
    if (report && status.report) lines.push_back("Report body:\n" + mm::report_json(*status.report).dump(2));
    // The count is printed even when it is 0, and so is the quarantine heading, so an enrolled
    // user can tell "nothing there" from "not shown".
    lines.push_back("Managed entries: " + std::to_string(status.owned.size()));
    if (status.quarantine.empty()) {
        lines.emplace_back("Quarantine: empty");
    } else {
        lines.emplace_back("Quarantine:");
        for (const mm::QuarantineRecord& record : status.quarantine) {
            lines.push_back("  " + record.content_path.string() + " (" + std::string(quarantine_reason_name(record.reason)) +
                            ", was " + record.former_path.string() + ")");
        }
    }
    return foundation::text::join(lines, "\n");
}

std::string status_json(const mm::ManagedStatus& status) {
    // A null pointer stands for "no apply yet": the lists taken from the last apply then become
    // empty arrays and `last_apply` becomes null. It points into `status`, so it is valid only
    // during this call.
    const mm::ApplyOutcome* last = status.last_apply ? &*status.last_apply : nullptr;
    Json owned = Json::array();
    for (const mm::OwnedEntry& entry : status.owned) {
        owned.push_back({{"digest", entry.digest},
                         {"id", entry.id},
                         {"mode", mm::ownership_mode_word(entry.mode)},
                         {"target", entry.target.string()}});
    }
    Json quarantine = Json::array();
    for (const mm::QuarantineRecord& record : status.quarantine) {
        quarantine.push_back({{"digest", optional_json(record.digest)},
                              {"former_path", record.former_path.string()},
                              {"path", record.content_path.string()},
                              {"quarantined_at", core::time::format_rfc3339(record.quarantined_at)},
                              {"reason", mm::quarantine_reason_word(record.reason)}});
    }
    // nlohmann::json keeps object keys sorted by default, so the order written here doesn't decide
    // the output; switching the alias to an ordered type would make it count. In both arms of the
    // conditionals the value must be a Json, hence the explicit conversions. `applied_at` must be
    // set whenever there is a last apply.
    const Json document = {
        {"collisions", last ? path_list(last->collisions) : Json::array()},
        {"enrolled", status.enrollment.has_value()},
        {"expired", status.expired},
        {"expires_at", optional_time(status.expires_at)},
        {"hooks", last ? Json(last->hooks) : Json::array()},
        {"ignored", status.ignored},
        {"issued_at", optional_time(status.issued_at)},
        {"last_apply", last ? Json{{"applied_at", core::time::format_rfc3339(*last->applied_at)}, {"completed", last->completed}}
                            : Json(nullptr)},
        {"machine_id", status.enrollment ? Json(status.enrollment->machine_id) : Json(nullptr)},
        {"owned", owned},
        {"quarantine", quarantine},
        {"report_to", optional_json(status.report_to)},
        {"sign_in_needed", status.sign_in_needed},
        {"source", optional_json(status.source)},
        {"state_problem", optional_json(status.state_problem)},
        {"subject", optional_json(status.subject)},
        {"targets", last ? path_list(last->targets) : Json::array()},
        {"warnings", last ? Json(last->warnings) : Json::array()},
    };
    // With the replace handler, bytes that aren't valid UTF-8, as a path may contain, become
    // replacement characters; the default handler would throw and give no document. The `false`
    // leaves non-ASCII characters unescaped.
    return document.dump(2, ' ', false, Json::error_handler_t::replace);
}

// Without a report the result is the text "null", which still parses as JSON.
std::string status_report_json(const mm::ManagedStatus& status) {
    return status.report ? mm::report_json(*status.report).dump(2) : "null";
}

}  // namespace plumewise::cli::managed
