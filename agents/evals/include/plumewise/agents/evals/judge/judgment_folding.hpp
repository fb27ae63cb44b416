#pragma once

// Folding the recorded judgments back into a judged run: a "judge:" check result per applicable
// judge on every judgeable trial, the trial's verdict decided again, each case's aggregate with
// its judge scores, and summary.json with the suite verdict and the judge totals.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "plumewise/agents/evals/artifacts/artifact_records.hpp"
#include "plumewise/agents/evals/judge/judgment.hpp"
#include "plumewise/agents/evals/judge/resolved_judge.hpp"

namespace plumewise::agents::evals::judge {

struct FoldedRun {
    std::uint32_t judge_errors = 0;
    bool suite_pass = false;
    artifacts::JudgeTokenTotals tokens;
};

/// Rewrites each judgeable trial's result.json, each case's aggregated.json and, once every case
/// is folded, summary.json, all through the atomic writer. Errored cases count as measured and
/// not passed, so a run with any errored case never passes. Throws JudgeRunError, and the
/// artifacts' and the judgments file's own errors for a file of the run they cannot read or write.
FoldedRun fold_judgments(const std::filesystem::path& run_dir, artifacts::SummaryResult summary,
                         const std::vector<ResolvedJudge>& judges, std::uint32_t skipped_error_trials,
                         std::optional<double> ci_threshold);

/// The "judge:<name>" check result of `judge` on a trial whose newest judgment of it is `judgment`.
artifacts::CheckResult judge_check_result(const ResolvedJudge& judge, const Judgment* judgment);

/// A judge's case scores over the judgments of its trials that have scores; none when none has.
std::optional<artifacts::JudgeCaseScores> judge_case_scores(const ResolvedJudge& judge,
                                                            const std::vector<Judgment>& judgments);

}  // namespace plumewise::agents::evals::judge
