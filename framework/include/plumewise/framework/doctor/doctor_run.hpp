#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/framework/command/command_handler.hpp"
#include "plumewise/framework/doctor/doctor_check.hpp"

namespace plumewise::framework::doctor {

/// "ok", "warning", "error" or "skipped".
std::string_view severity_name(Severity severity);

/// How many findings have each severity.
struct DoctorSummary {
    std::size_t ok = 0;
    std::size_t warnings = 0;
    std::size_t errors = 0;
    std::size_t skipped = 0;
};

/// Runs every check on its own thread, all at once, and returns their findings in the order of
/// `checks` once all have ended. A check that throws is reported in its place as an error
/// finding "DR002: check panicked: {reason}".
std::vector<DoctorFinding> run_doctor_checks(const std::vector<std::shared_ptr<DoctorCheck>>& checks,
                                             command::RunContext& context);

/// The same for a caller with a report of its own, such as an application's own doctor: the
/// checks run with a context that shows nothing they print.
std::vector<DoctorFinding> run_doctor_checks(const std::vector<std::shared_ptr<DoctorCheck>>& checks);

DoctorSummary summarize_findings(const std::vector<DoctorFinding>& findings);

/// The JSON report: the findings and the summary, indented by two blanks.
std::string render_doctor_json(const std::vector<DoctorFinding>& findings, const DoctorSummary& summary);

/// The text report, one entry per printed line: each finding (and its remediation), then the
/// summary after an empty line.
std::vector<std::string> render_doctor_text(const std::vector<DoctorFinding>& findings, const DoctorSummary& summary);

/// The handler of `doctor` over the application's checks.
std::shared_ptr<command::CommandHandler> doctor_command_handler(std::vector<std::shared_ptr<DoctorCheck>> checks);

}  // namespace plumewise::framework::doctor
