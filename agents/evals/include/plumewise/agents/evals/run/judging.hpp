#pragma once

// `eval judge` on a finished run: its input checked, the run and the suite it was made from read
// back, and the message a judging fails with.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "plumewise/agents/evals/artifacts/artifact_records.hpp"
#include "plumewise/agents/evals/judge/judge_run.hpp"
#include "plumewise/agents/evals/suite/eval_case.hpp"

namespace plumewise::agents::evals::run {

/// The most judgments made at once.
inline constexpr std::int64_t kMaxJudgeParallel = 1000;

struct JudgingInput {
    std::filesystem::path run_dir;
    std::optional<std::int64_t> judge_parallel;
    std::optional<std::string> checks;
};

/// Refuses, in this order, a run folder that does not exist, a parallelism out of range and a
/// checks file that does not exist: errors::EvalError SuiteRun.
void check_judging_input(const JudgingInput& input);

struct RunToJudge {
    artifacts::SummaryResult summary;
    /// The suite the run was made from: the prompts of the skill project the run recorded.
    std::vector<suite::EvalCase> cases;
};

/// Throws errors::EvalError SuiteRun for a run that cannot be judged, core::ServiceError Config
/// when the recorded project (or one above it) has no manifest, and the settings' and suite's
/// own errors.
RunToJudge read_run_to_judge(const std::filesystem::path& run_dir);

/// "EVAL_JUDGE_ERRORS: <n> judgment(s) failed; see judgments.json under <folder> for the recorded
/// attempts", the message of any judging with failed judgments.
std::string judge_errors_message(std::uint64_t errors, const std::filesystem::path& folder);

/// The message `eval judge` fails with, if it fails: judge errors first (never hidden by
/// `no_fail`), then a failed suite unless `no_fail`.
std::optional<std::string> judging_failure(const judge::JudgeRunReport& report, const std::filesystem::path& run_dir,
                                           bool no_fail);

}  // namespace plumewise::agents::evals::run
