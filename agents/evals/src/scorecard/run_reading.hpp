#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "plumewise/agents/evals/artifacts/artifact_records.hpp"
#include "plumewise/agents/evals/scorecard/metric_evaluation.hpp"
#include "plumewise/agents/evals/scorecard/scorecard_document.hpp"

namespace plumewise::agents::evals::scorecard {

/// What the runs hold for a scorecard, read in run order.
struct RunsRead {
    std::vector<artifacts::SummaryResult> summaries;
    std::vector<RunEntry> runs;
    std::vector<CaseRow> cases;
    Observations observations;
    ScorecardTotals totals;  ///< every counter but the cost's presence decided
    std::map<std::string, JudgeEntry> judges;  ///< by hash, each named by the first judgment seen
};

/// Reads each run's summary and each scored trial's judgments. Throws errors::EvalError
/// Scorecard.
RunsRead read_runs(const std::vector<std::filesystem::path>& run_dirs);

}  // namespace plumewise::agents::evals::scorecard
