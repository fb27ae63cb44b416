/*
 * Gathers the records in the data folder into one ManagedStatus. Ownership, the last apply and the
 * quarantine are filled in whatever the setup, and the work ends there when no source is
 * configured or no usable enrollment exists. Otherwise the accepted state is loaded and described,
 * or the reason it couldn't be loaded is noted, and in both cases a report is built from what was
 * gathered.
 */
#include "plumewise/core/managed/managed_status.hpp"

#include <variant>

#include "plumewise/core/managed/deployment_paths.hpp"
#include "plumewise/core/managed/managed_gate.hpp"
#include "plumewise/core/managed/managed_links.hpp"
#include "plumewise/core/managed/managed_run_utils.hpp"
#include "plumewise/core/managed/report_building.hpp"
#include "plumewise/core/managed/report_delivery.hpp"

namespace plumewise::core::managed {

namespace {

std::string report_to_text(const ManagedState& state, const ManagedSource& source) {
    if (!state.report_url) return "none: the state names no report_url";
    const ReportDestination destination = report_destination(state.report_url, source);
    if (destination.address) return "sent to " + *destination.address;
    return "none: " + destination.refusal.value_or("");
}

// Names just the settings the state carries, so an empty list means that none of these three was
// set.
std::vector<std::string> ignored_by_file_source(const ManagedState& state) {
    std::vector<std::string> ignored;
    if (state.editable) {
        ignored.push_back("editable: a file source always uses blocked-only, so editable local skills skip the allow-list");
    }
    if (state.request_url) ignored.push_back("request_url: a file source has no origin to send people to");
    if (state.report_url) ignored.push_back("report_url: a file source never gets a report");
    return ignored;
}

}  // namespace

ManagedStatus managed_status_record(const std::filesystem::path& data_dir, const ManagedSettings& settings, time::UtcTime now) {
    std::optional<Enrollment> enrollment = deserialize_enrollment(enrollment_json_path(data_dir));
    // An enrollment with an empty machine_id counts as none, which leads to the early return
    // below.
    if (enrollment && enrollment->machine_id.empty()) enrollment.reset();
    ManagedStatus status{.owned = read_ownership(ownership_json_path(data_dir)).entries};
    std::optional<ApplyOutcome> last = read_last_apply(last_apply_json_path(data_dir));
    if (last) {
        // Copied before last is moved away and outside the applied_at test, so a needed sign-in
        // shows even when the record has no applied_at and isn't kept as last_apply.
        status.sign_in_needed = last->sign_in_needed;
        if (last->applied_at) status.last_apply = std::move(last);
    }
    if (settings.source) status.source = source_display(*settings.source);
    status.quarantine = list_quarantine(data_dir);
    if (!settings.source || !enrollment) return status;

    std::variant<ManagedState, std::string> loaded = load_accepted_state(data_dir, settings, enrollment->acceptance, now);
    if (auto* problem = std::get_if<std::string>(&loaded)) {
        status.state_problem = *problem;
    } else {
        const ManagedState& state = std::get<ManagedState>(loaded);
        status.subject = state.subject;
        status.issued_at = state.issued_at;
        status.expires_at = state.expires_at;
        // The expiry instant itself already counts as expired.
        status.expired = now >= state.expires_at;
        if (settings.source->path()) status.ignored = ignored_by_file_source(state);
        status.report_to = report_to_text(state, *settings.source);
    }

    const Refusals refusals = read_user_refusals(data_dir);
    const ReportSnapshot empty;
    // Points into status.last_apply, which must stay unchanged until build_report returns. When it
    // is null, the report gets an empty snapshot, no issue time and completed as false.
    const ApplyOutcome* applied = status.last_apply ? &*status.last_apply : nullptr;
    status.report = build_report(*settings.source, *enrollment, applied ? applied->snapshot : empty,
                                 applied ? applied->issued_at : std::nullopt, applied && applied->completed,
                                 status.quarantine, refusals.entries);
    // Moved last because build_report still reads the enrollment above.
    status.enrollment = std::move(enrollment);
    return status;
}

}  // namespace plumewise::core::managed
