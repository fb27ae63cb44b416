#pragma once

// Judging a finished runtime folder of an eval run: one request per trial and applicable judge,
// recorded judgments of unchanged requests reused, the rest sent in parallel, every judgment
// appended to its trial's judgments.json, then folded back into the run's results.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "plumewise/agents/evals/artifacts/artifact_records.hpp"
#include "plumewise/agents/evals/judge/judge_run_error.hpp"
#include "plumewise/agents/evals/judge/resolved_judge.hpp"
#include "plumewise/agents/evals/judge/judge_task.hpp"
#include "plumewise/agents/evals/suite/eval_case.hpp"
#include "plumewise/foundation/platform/platform_dirs.hpp"
#include "plumewise/foundation/progress/run_voice.hpp"

namespace plumewise::agents::evals::judge {

struct JudgeRunOptions {
    /// Present in CI mode: the suite passes when its pass rate reaches it.
    std::optional<double> ci_threshold;
    /// Read the judges here instead of the checks file the run recorded.
    std::optional<std::filesystem::path> checks;
    /// Replaces every judge's model.
    std::optional<std::string> judge_model;
    std::optional<std::uint32_t> judge_parallel;
    std::chrono::milliseconds transport_backoff{1000};
    std::uint32_t transport_retries = 3;
    bool rejudge = false;
};

struct JudgeOutcome {
    enum class Kind { Judged, Cached, SkippedError, Error };
    Kind kind = Kind::Judged;
    double overall = 0;   ///< Judged
    std::string message;  ///< Error
    bool operator==(const JudgeOutcome&) const = default;
};

struct TrialJudgeOutcome {
    std::string case_id;
    std::uint32_t trial = 0;
    std::string judge;
    JudgeOutcome outcome;
    bool operator==(const TrialJudgeOutcome&) const = default;
};

struct JudgeRunReport {
    std::vector<std::string> judges;
    std::uint32_t judged = 0;
    std::uint32_t errors = 0;
    std::uint32_t skipped_cached = 0;
    std::uint32_t skipped_error_trials = 0;
    bool suite_pass = false;
    /// By case id, trial and judge name.
    std::vector<TrialJudgeOutcome> per_trial;
    artifacts::JudgeTokenTotals tokens;
};

/// What a judge run reads besides its options: the model call (judge_case outside tests) and
/// where endpoints and API keys are looked up.
struct JudgeRunSeams {
    JudgeCall call;
    foundation::platform::EnvironmentSnapshot environment = foundation::platform::EnvironmentSnapshot::current();
};

/// Judges `run_dir` against `cases`, the suite the run was made from, saying through `voice` what
/// the user should know before judging starts ("judge 'quality': JUDGE_KEY is not set; using
/// OPENAI_API_KEY", a notice) and showing the judgments done as a step. Throws JudgeRunError, and
/// as they are the checks file's, the artifacts' and the judgments file's own errors; a request that cannot be rendered or answered is a judgment with its error, not a failure.
JudgeRunReport judge_run(const std::filesystem::path& run_dir, const std::vector<suite::EvalCase>& cases,
                         const JudgeRunOptions& options, foundation::progress::RunVoice& voice,
                         const JudgeRunSeams& seams = {});

/// The preparation of a judge run on its own, before there is a run to judge: the checks file at
/// `checks_path` loaded, its judges validated against `cases` (the whole suite) and resolved, and
/// each one's endpoint, API key and chat client made. Throws what judge_run throws for them.
void check_judges_ready(const std::filesystem::path& checks_path, const std::vector<suite::EvalCase>& cases,
                        const std::optional<std::string>& model_under_test, const JudgeRunOptions& options,
                        const JudgeRunSeams& seams = {});

/// Why requests cannot be sent to `judge`: JudgeRunError Preflight for a missing endpoint or API key.
std::optional<JudgeRunError> judge_unready(const ResolvedJudge& judge,
                                           const foundation::platform::EnvironmentSnapshot& environment);

/// The report as `eval judge --json` prints it, indented two spaces.
std::string judge_run_report_json(const JudgeRunReport& report);

}  // namespace plumewise::agents::evals::judge
