/*
 * Scores an artifact's skill over a set of eval cases. score_cases prepares a temporary workspace
 * root, has the cases run through run_scored_trial, settles the check results by majority vote and
 * averages them under the gate metric. The runner hands an outcome to a callback, and the scorer
 * reads the trace and workspace inside it. One PreparedTrial owns the root, so it must outlive the
 * trials that use its settings.
 */
#include "plumewise/agents/skillopt/training/trial_runs.hpp"

#include <system_error>

#include "plumewise/agents/evals/evaluation/check_evaluation.hpp"
#include "plumewise/agents/evals/evaluation/majority_vote.hpp"
#include "plumewise/agents/skillopt/config/textgrad_error.hpp"
#include "plumewise/foundation/files/temp_folder.hpp"

namespace plumewise::agents::skillopt::training {

namespace fs = std::filesystem;
using config::TextgradError;

void EvalCaseRunner::run_case(const EvalCase& eval_case, const evals::runner::TrialSettings& settings,
                              const std::function<void(const TrialOutcome&)>& use) const {
    // Set from inside run_trial's callback, where the trial's folder is at hand. If it is still
    // false afterwards, use gets its call below with no folder, so the caller has an outcome to
    // score either way.
    bool used = false;
    const evals::runner::TrialRun run =
        runner_.run_trial(eval_case, settings, {}, [&](const evals::runner::TrialRun& finished, const fs::path& folder) {
            used = true;
            use({finished.stdout_bytes, finished.trace_text, folder});
        });
    // A trial that never started (its workspace could not be made) is scored all the same.
    if (!used) use({run.stdout_bytes, run.trace_text, std::nullopt});
}

std::vector<CheckResult> ChecksScorer::score_trial(const std::string& trace_text, const fs::path& workspace) const {
    return evals::evaluation::CheckScorer(checks_).score(trace_text, workspace);
}

PreparedTrial::PreparedTrial(PreparedTrial&& other) noexcept : settings_(std::move(other.settings_)) {
    // A moved-from path has an unspecified value, so it is cleared: an empty root tells the
    // destructor that the folder now belongs to the new object.
    other.settings_.workspace_root.clear();
}

PreparedTrial::~PreparedTrial() {
    // A failed removal goes into the error code, since an exception leaving a destructor would end
    // the program.
    std::error_code ignored;
    if (!settings_.workspace_root.empty()) fs::remove_all(settings_.workspace_root, ignored);
}

PreparedTrial prepare_trial_settings(const artifact::Artifact& artifact, const config::RunConfig& config) {
    std::error_code error;
    const fs::path folder = foundation::files::create_owned_temp_folder(kTrialFolderPrefix, error);
    if (error) throw TextgradError(TextgradError::Kind::Io, "cannot create a trial folder: " + error.message());
    evals::runner::TrialSettings settings{.agent_key = config.target_agent,
                                          .workspace_root = folder,
                                          .model = config.target_model,
                                          .timeout_seconds = config.timeout_seconds,
                                          .pass_threshold = config.pass_threshold};
    // With isolation the skill travels inside the settings, together with its other files; without
    // it, materialize writes the skill into the folder itself.
    if (config.isolate) {
        settings.skill_under_test =
            evals::isolation::SkillUnderTest{artifact.name(),
                                             evals::isolation::SkillDocument{artifact.text(), artifact.other_files()}};
    }
    // Ownership is taken before materialize, which can throw: the destructor then removes the
    // folder on the way out.
    PreparedTrial prepared(std::move(settings));
    if (!config.isolate) {
        artifact.materialize(folder);
    }
    return prepared;
}

ScoredTrial run_scored_trial(const CaseRunner& runner, const CheckScorer& scorer, const EvalCase& eval_case,
                             const evals::runner::TrialSettings& settings) {
    ScoredTrial scored;
    // Scoring happens within the callback, so the workspace is read before run_case returns. With
    // root /tmp/t and sub-folder a, the fallback folder is /tmp/t/a.
    runner.run_case(eval_case, settings, [&](const TrialOutcome& outcome) {
        scored.stdout_bytes = outcome.stdout_bytes;
        scored.trace_text = outcome.trace_text;
        // A trial that never started is scored where it would have worked: the case's sub-folder.
        const fs::path folder = eval_case.workspace_subdir ? settings.workspace_root / *eval_case.workspace_subdir
                                                           : settings.workspace_root;
        scored.results = scorer.score_trial(outcome.trace_text, outcome.workspace.value_or(folder));
    });
    return scored;
}

double score_cases(const artifact::Artifact& artifact, const CaseRunner& runner, const CheckScorer& scorer,
                   const config::RunConfig& config, std::span<const EvalCase> cases) {
    const PreparedTrial trial = prepare_trial_settings(artifact, config);
    const auto per_case = evals::evaluation::aggregate_checks_by_majority(
        cases, config.gate_trials,
        [&](const EvalCase& eval_case) { return run_scored_trial(runner, scorer, eval_case, trial.settings()).results; });
    return evals::evaluation::mean_trial_score(per_case, config.gate_metric);
}

}  // namespace plumewise::agents::skillopt::training
