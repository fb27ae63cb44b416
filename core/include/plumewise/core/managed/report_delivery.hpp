#pragma once

// Where an apply run's report goes, and its one numbered post there.

#include <optional>
#include <string>

#include "plumewise/core/managed/agent_targets.hpp"
#include "plumewise/core/managed/deployment_records.hpp"
#include "plumewise/core/managed/state_acceptance.hpp"

namespace plumewise::core::managed {

/// Nothing without a report address; else the address to post to (only on the source's origin)
/// or why no report is sent: "a file source never gets a report", "report_url <address> isn't on
/// the managed source's origin, so no report was sent".
struct ReportDestination {
    std::optional<std::string> address;
    std::optional<std::string> refusal;
};
ReportDestination report_destination(const std::optional<std::string>& report_url, const ManagedSource& source);

/// Posts the report of the outcome's snapshot once and records how it went in the outcome's
/// `report`. The raised sequence is saved in enrollment.json before the post, so no number is
/// given twice; an accepted report's refusals leave refusals.json. Throws ServiceError for what
/// ends the run: refusals or quarantine that can't be read, enrollment.json that can't be written,
/// a failed prune after the report was taken.
void deliver_report(const ApplyInput& input, const ManagedState& state, const RunConnection& connection,
                    Enrollment& enrollment, ApplyOutcome& outcome);

}  // namespace plumewise::core::managed
