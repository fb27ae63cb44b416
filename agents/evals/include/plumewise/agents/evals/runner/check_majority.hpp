#pragma once

// Scoring cases by running each a fixed number of times and deciding every check by a strict
// majority of the trials that could observe it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "plumewise/agents/evals/artifacts/artifact_records.hpp"
#include "plumewise/agents/evals/runner/trial_runner.hpp"

namespace plumewise::agents::evals::runner {

/// Decides a finished trial's checks: its trace text (valid UTF-8), the trial, and the folder the
/// agent worked in.
using TrialCheckEvaluator = std::function<std::vector<artifacts::CheckResult>(
    std::string_view trace_text, const TrialRun& trial, const std::filesystem::path& workspace)>;

/// One list per case, in case order, with one aggregated result per check position. Trials run one
/// at a time through `trials` with no checks of their own; `evaluator` decides each. A position
/// passes when more than half of the trials that observed it passed; its failure message counts
/// passes against `trials_per_case`. Nothing observed it: failed with "not observable: " and the
/// first trial's reason.
std::vector<std::vector<artifacts::CheckResult>> aggregate_checks_by_majority(
    const TrialRunning& trials, std::span<const suite::EvalCase> cases, const TrialSettings& settings,
    const TrialCheckEvaluator& evaluator, std::uint32_t trials_per_case);

/// The vote over one position's results, in trial order; `results` is not empty.
artifacts::CheckResult majority_vote(std::span<const artifacts::CheckResult> results, std::uint32_t trials_per_case);

}  // namespace plumewise::agents::evals::runner
