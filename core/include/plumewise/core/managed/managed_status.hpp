#pragma once

// Where this user stands in managed mode, read from the data folder alone: no lock, no fetch,
// no credential command, nothing written.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "plumewise/core/managed/deployment_records.hpp"
#include "plumewise/core/managed/managed_settings.hpp"
#include "plumewise/core/managed/managed_store.hpp"
#include "plumewise/core/managed/report_records.hpp"

namespace plumewise::core::managed {

struct ManagedStatus {
    std::vector<OwnedEntry> owned;
    std::vector<QuarantineRecord> quarantine;
    std::vector<std::string> ignored;  ///< state settings a file source can't honour
    std::optional<std::string> source;
    std::optional<Enrollment> enrollment;  ///< only for an enrolled user
    std::optional<std::string> subject;
    std::optional<std::string> state_problem;
    std::optional<ApplyOutcome> last_apply;  ///< none without one that has applied_at
    std::optional<Report> report;            ///< what the next delivery would send
    std::optional<std::string> report_to;    ///< where reports go, in words
    std::optional<time::UtcTime> issued_at;
    std::optional<time::UtcTime> expires_at;
    bool expired = false;
    bool sign_in_needed = false;
};

/// The status at `now`. Throws the ServiceError of the first read that fails (enrolment,
/// ownership, last apply, quarantine, refusals); a state that can't be loaded is its
/// `state_problem` instead.
ManagedStatus managed_status_record(const std::filesystem::path& data_dir, const ManagedSettings& settings, time::UtcTime now);

}  // namespace plumewise::core::managed
