/*
 * Works out whether and where a report may go, then sends it and notes the result in the run's
 * outcome. The new sequence number is saved before the request leaves, so a crash or a failed send
 * can't lead to the same number being used for a different report. Refusals are pruned only once
 * the source has answered without an error, which keeps them for a later report otherwise.
 */
#include "plumewise/core/managed/report_delivery.hpp"

#include "plumewise/core/managed/managed_links.hpp"
#include "plumewise/core/managed/report_building.hpp"
#include "plumewise/core/output/step_progress.hpp"

namespace plumewise::core::managed {

namespace http = foundation::http;

namespace {

// The source's answer body is never used; this only bounds what is read of it.
constexpr std::size_t kReportAnswerLimit = 1024 * 1024;

std::string compact_report(const Report& report) {
    try {
        // dump throws on a string that isn't valid UTF-8, among other things; callers get a
        // ServiceError instead.
        return report_json(report).dump();
    } catch (const nlohmann::json::exception& error) {
        throw ServiceError::custom(std::string("can't encode the report: ") + error.what());
    }
}

}  // namespace

// The result is an address, a refusal or neither; neither means that the state asks for no report.
ReportDestination report_destination(const std::optional<std::string>& report_url, const ManagedSource& source) {
    if (!report_url) return {};
    if (source.path()) return {.refusal = "a file source never gets a report"};
    if (is_on_source_origin(source, *report_url)) return {.address = *report_url};
    return {.refusal = "report_url " + *report_url + " isn't on the managed source's origin, so no report was sent"};
}

void deliver_report(const ApplyInput& input, const ManagedState& state, const RunConnection& connection,
                    Enrollment& enrollment, ApplyOutcome& outcome) {
    const ReportDestination destination = report_destination(state.report_url, input.source);
    // With a file source the refusal is expected, so it isn't shown as a warning.
    if (destination.refusal && input.source.url()) outcome.warnings.push_back(*destination.refusal);
    if (!destination.address) return;
    if (!connection.clients) {
        // No number has been taken yet, so this names the last saved one: with 41 stored, the
        // unsent report shows 41, while an attempted one shows 42.
        outcome.report = ReportDelivery{.sequence = enrollment.report_sequence, .problem = "not sent: https isn't available"};
        return;
    }
    if (outcome.sign_in_needed) {
        outcome.report = ReportDelivery{.sequence = enrollment.report_sequence, .problem = "not sent: sign-in is needed"};
        return;
    }

    const Refusals refusals = read_user_refusals(input.data_dir);
    const Report report = build_report(input.source, enrollment, outcome.snapshot, outcome.issued_at, outcome.completed,
                                       list_quarantine(input.data_dir), refusals.entries);
    // The number is saved from a copy, so if saving throws, the caller's enrollment still matches
    // the old number.
    Enrollment numbered = enrollment;
    numbered.report_sequence = report.sequence;
    serialize_enrollment(enrollment_json_path(input.data_dir), numbered);
    enrollment = numbered;

    http::Request request = managed_request(connection.http, http::Method::Post, *destination.address);
    request.headers.push_back({.name = "Content-Type", .value = "application/json"});
    request.body = compact_report(report);
    // The lambda bounds the life of the progress step to the request itself.
    const Fetched<http::Response> answer = [&] {
        const std::optional<foundation::http::WebUrl> address = foundation::http::parse_web_url(*destination.address);
        const output::ProgressStep step("sending the report to " +
                                        (address ? shown_host(*address) : *destination.address) + "\u2026");
        return send_managed_request(connection.clients->requests, std::move(request), "the report", kReportAnswerLimit);
    }();
    if (const auto* error = std::get_if<FetchError>(&answer)) {
        if (error->sign_in) outcome.sign_in_needed = true;
        outcome.report = ReportDelivery{.sequence = report.sequence, .problem = error->message};
        return;
    }
    // Passes the refusals this report carried, not a fresh reading of the file, since only these
    // were delivered.
    prune_refusals(input.data_dir, report.refusals);
    outcome.report = ReportDelivery{.sequence = report.sequence, .accepted = true};
}

}  // namespace plumewise::core::managed
