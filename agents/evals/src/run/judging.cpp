/*
 * Prepares the judging of a finished run and decides whether its outcome is a failure. One step
 * checks the input, another reads the recorded summary and parses the suite's cases again through
 * the project that the summary names. After judging, the report is reduced to an optional error
 * message.
 */
#include "plumewise/agents/evals/run/judging.hpp"

#include <system_error>

#include "plumewise/agents/evals/errors/eval_error.hpp"
#include "plumewise/agents/evals/run/finished_run.hpp"
#include "plumewise/agents/evals/settings/eval_settings.hpp"
#include "plumewise/agents/evals/suite/cases_csv.hpp"
#include "plumewise/core/manifest/project_location.hpp"

namespace plumewise::agents::evals::run {

using errors::EvalError;

namespace fs = std::filesystem;

void check_judging_input(const JudgingInput& input) {
    std::error_code error;
    if (!fs::exists(fs::symlink_status(input.run_dir, error))) throw EvalError::finished_run_missing(input.run_dir);
    // An unset value passes. A given one must lie from 1 to kMaxJudgeParallel, so 0 is refused.
    if (input.judge_parallel && (*input.judge_parallel < 1 || *input.judge_parallel > kMaxJudgeParallel)) {
        throw EvalError::judge_parallel_invalid(kMaxJudgeParallel, *input.judge_parallel);
    }
    if (input.checks && !fs::exists(*input.checks, error)) throw EvalError::judge_checks_missing(*input.checks);
}

RunToJudge read_run_to_judge(const fs::path& run_dir) {
    RunToJudge run{.summary = read_finished_run(run_dir, "judge"), .cases = {}};
    const fs::path& root = run.summary.skill_project_root;
    const core::manifest::ProjectLocation found = core::manifest::locate_project(
        root, "EVAL_CONFIG_MISSING: no skill-project.toml under '" + root.string() +
                  "', the skill project this run recorded; judging needs the prompts.csv the run was made from");
    // The cases come from the prompts file as it is now, found through the project's current
    // config.
    run.cases = suite::parse_cases_csv(settings::load_eval_config(found.manifest.path, found.root).prompts_path);
    return run;
}

std::string judge_errors_message(std::uint64_t errors, const fs::path& folder) {
    return "EVAL_JUDGE_ERRORS: " + std::to_string(errors) + " judgment(s) failed; see judgments.json under " +
           folder.string() + " for the recorded attempts";
}

std::optional<std::string> judging_failure(const judge::JudgeRunReport& report, const fs::path& run_dir, bool no_fail) {
    // Judgment errors are reported first and no_fail does not silence them; it covers only a suite
    // that was judged without errors and did not pass.
    if (report.errors > 0) return judge_errors_message(report.errors, run_dir);
    if (!report.suite_pass && !no_fail) return "Eval suite failed after judging";
    return std::nullopt;
}

}  // namespace plumewise::agents::evals::run
