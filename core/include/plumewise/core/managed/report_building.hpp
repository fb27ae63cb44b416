#pragma once

// The report of an apply run: what the run found in the agents' folders, the quarantine and the
// project, condensed into a snapshot, then wrapped with the enrolment's numbers.

#include <filesystem>
#include <optional>
#include <vector>

#include "plumewise/core/managed/agent_targets.hpp"
#include "plumewise/core/managed/deployment_records.hpp"
#include "plumewise/core/managed/managed_settings.hpp"
#include "plumewise/core/managed/managed_store.hpp"
#include "plumewise/core/managed/report_records.hpp"

namespace plumewise::core::managed {

/// Agents once each (sorted; `hook` by exact key), the skill folders of every target (collision,
/// then owned, else unmanaged, editable only for a link that leads outside the store), the run's
/// quarantined folders that lay in a target, sorted with equal neighbours dropped, and the
/// project's skills. Reads the file system, changes nothing, never fails.
ReportSnapshot build_report_snapshot(const std::vector<AgentTarget>& targets, const ApplyOutcome& outcome,
                                     const Ownership& ownership, const std::filesystem::path& store,
                                     const std::optional<std::filesystem::path>& project_skills);

/// The report numbered after the enrolment's last one; a file source carries no refusals.
Report build_report(const ManagedSource& source, const Enrollment& enrollment, const ReportSnapshot& snapshot,
                    std::optional<time::UtcTime> issued_at, bool completed, const std::vector<QuarantineRecord>& quarantine,
                    const std::vector<Refusal>& refusals);

}  // namespace plumewise::core::managed
