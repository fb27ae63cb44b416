/*
 * Counts findings by severity and renders them as JSON for programs or as aligned lines for a
 * terminal. Both renderers take the summary as given and do not recount, so the caller must pass
 * the one made from the same findings. Neither prints; they return text to the caller.
 */
#include <nlohmann/json.hpp>

#include "plumewise/framework/doctor/doctor_run.hpp"

namespace plumewise::framework::doctor {

// These names are written into the JSON report, so changing one changes its format. A value
// outside the enum is reported as an error and not passed off as harmless.
std::string_view severity_name(Severity severity) {
    switch (severity) {
        case Severity::Ok: return "ok";
        case Severity::Warning: return "warning";
        case Severity::Error: return "error";
        case Severity::Skipped: return "skipped";
    }
    return "error";
}

// Each finding raises one count at most, so a value outside the enum is left out of the totals
// even though the renderers label it as an error.
DoctorSummary summarize_findings(const std::vector<DoctorFinding>& findings) {
    DoctorSummary summary;
    for (const DoctorFinding& finding : findings) {
        switch (finding.severity) {
            case Severity::Ok: ++summary.ok; break;
            case Severity::Warning: ++summary.warnings; break;
            case Severity::Error: ++summary.errors; break;
            case Severity::Skipped: ++summary.skipped; break;
        }
    }
    return summary;
}

namespace {

using nlohmann::ordered_json;

// A default-built JSON value is null, so an absent text keeps its key in the report.
ordered_json or_null(const std::optional<std::string>& text) { return text ? ordered_json(*text) : ordered_json(); }

ordered_json finding_json(const DoctorFinding& finding) {
    return {{"check_id", finding.check_id},
            {"title", finding.title},
            {"severity", severity_name(finding.severity)},
            {"message", finding.message},
            {"detail", or_null(finding.detail)},
            {"remediation", or_null(finding.remediation)}};
}

// All tags are seven characters wide, blanks included, which keeps the columns after them aligned.
// A new tag needs the same width.
std::string_view severity_tag(Severity severity) {
    switch (severity) {
        case Severity::Ok: return "[ok]   ";
        case Severity::Warning: return "[warn] ";
        case Severity::Error: return "[error]";
        case Severity::Skipped: return "[skip] ";
    }
    return "[error]";
}

// `text` followed by blanks up to `width` characters; a longer text stays whole.
std::string padded(std::string_view text, std::size_t width) {
    std::string cell(text);
    // The test also protects the unsigned subtraction, which would wrap to a huge number for a
    // longer text. With width 20, "disk" gets 16 blanks.
    if (cell.size() < width) cell.append(width - cell.size(), ' ');
    return cell;
}

}  // namespace

std::string render_doctor_json(const std::vector<DoctorFinding>& findings, const DoctorSummary& summary) {
    ordered_json report = ordered_json::object();
    // Set up front so that a run without findings shows [] and not a missing key.
    report["findings"] = ordered_json::array();
    for (const DoctorFinding& finding : findings) report["findings"].push_back(finding_json(finding));
    report["summary"] = {{"ok", summary.ok},
                         {"warnings", summary.warnings},
                         {"errors", summary.errors},
                         {"skipped", summary.skipped}};
    return report.dump(2);
}

std::vector<std::string> render_doctor_text(const std::vector<DoctorFinding>& findings, const DoctorSummary& summary) {
    std::vector<std::string> lines;
    for (const DoctorFinding& finding : findings) {
        // The message starts after 7 + 1 + 20 + 3 + 30 + 3 = 64 characters, provided the id and
        // title fit their columns. `detail` is left to the JSON report.
        lines.push_back(std::string(severity_tag(finding.severity)) + " " + padded(finding.check_id, 20) + " | " +
                        padded(finding.title, 30) + " | " + finding.message);
        if (finding.remediation) lines.push_back("         → " + *finding.remediation);
    }
    // The leading line break sets the totals apart by a blank line, inside one element of the
    // result. The wording is fixed, so one warning reads "1 warnings".
    lines.push_back("\n" + std::to_string(summary.ok) + " passed, " + std::to_string(summary.warnings) +
                    " warnings, " + std::to_string(summary.errors) + " errors, " + std::to_string(summary.skipped) +
                    " skipped.");
    return lines;
}

}  // namespace plumewise::framework::doctor
