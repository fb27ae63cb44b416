#pragma once

// How the trainer runs and scores trials: one trial of one case through a CaseRunner, scored by a
// CheckScorer on its trace and workspace while that workspace exists, and the majority score of a
// list of cases under one set of trial settings.

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/agents/evals/artifacts/artifact_records.hpp"
#include "plumewise/agents/evals/checks/checks_file.hpp"
#include "plumewise/agents/evals/runner/eval_runner.hpp"
#include "plumewise/agents/evals/suite/eval_case.hpp"
#include "plumewise/agents/skillopt/artifact/skill_artifact.hpp"
#include "plumewise/agents/skillopt/config/run_config.hpp"

namespace plumewise::agents::skillopt::training {

using evals::artifacts::CheckResult;
using evals::suite::EvalCase;

/// What the trainer uses of a finished trial.
struct TrialOutcome {
    std::string stdout_bytes;
    std::string trace_text;
    /// The folder the agent worked in, when the trial got that far.
    std::optional<std::filesystem::path> workspace;
};

/// Runs one trial of one case.
class CaseRunner {
public:
    virtual ~CaseRunner() = default;
    /// Hands the finished trial to `use` while its workspace still exists. A trial whose agent
    /// fails still yields an outcome.
    virtual void run_case(const EvalCase& eval_case, const evals::runner::TrialSettings& settings,
                          const std::function<void(const TrialOutcome&)>& use) const = 0;
};

/// Scores one trial from its trace and workspace.
class CheckScorer {
public:
    virtual ~CheckScorer() = default;
    virtual std::vector<CheckResult> score_trial(const std::string& trace_text,
                                                 const std::filesystem::path& workspace) const = 0;
};

/// The trial runner of the evaluation engine; the runner does no checking of its own.
class EvalCaseRunner final : public CaseRunner {
public:
    explicit EvalCaseRunner(const evals::runner::EvalRunner& runner) : runner_(runner) {}
    void run_case(const EvalCase& eval_case, const evals::runner::TrialSettings& settings,
                  const std::function<void(const TrialOutcome&)>& use) const override;

private:
    const evals::runner::EvalRunner& runner_;
};

/// The run's check definitions, all of them on every trial.
class ChecksScorer final : public CheckScorer {
public:
    explicit ChecksScorer(std::vector<evals::checks::CheckDefinition> checks) : checks_(std::move(checks)) {}
    std::vector<CheckResult> score_trial(const std::string& trace_text,
                                         const std::filesystem::path& workspace) const override;

private:
    std::vector<evals::checks::CheckDefinition> checks_;
};

/// Trial settings with a temporary folder of their own, removed with them.
class PreparedTrial {
public:
    explicit PreparedTrial(evals::runner::TrialSettings settings) : settings_(std::move(settings)) {}
    ~PreparedTrial();
    PreparedTrial(PreparedTrial&& other) noexcept;
    PreparedTrial& operator=(PreparedTrial&&) = delete;
    PreparedTrial(const PreparedTrial&) = delete;
    PreparedTrial& operator=(const PreparedTrial&) = delete;

    const evals::runner::TrialSettings& settings() const { return settings_; }

private:
    evals::runner::TrialSettings settings_;
};

/// The name of the temporary folder that prepare_trial_settings makes, followed by its run's process
/// (foundation::files::create_owned_temp_folder).
inline constexpr std::string_view kTrialFolderPrefix = "plumewise-skillopt-";

/// The target agent's settings for the artifact's current text: inline when the config isolates,
/// else written into the temporary folder. Throws config::TextgradError Io (no temporary folder)
/// or MaterializeFailed.
PreparedTrial prepare_trial_settings(const artifact::Artifact& artifact, const config::RunConfig& config);

/// One trial's outcome and the scorer's results on it.
struct ScoredTrial {
    std::string stdout_bytes;
    std::string trace_text;
    std::vector<CheckResult> results;
};

/// Runs one trial and scores it on its workspace, else on the settings' folder joined with the
/// case's sub-folder.
ScoredTrial run_scored_trial(const CaseRunner& runner, const CheckScorer& scorer, const EvalCase& eval_case,
                             const evals::runner::TrialSettings& settings);

/// The mean majority score of `cases` for the artifact's current text: `gate_trials` trials per
/// case, one after another, under one set of trial settings. `parallel` is not used to run trials
/// side by side.
double score_cases(const artifact::Artifact& artifact, const CaseRunner& runner, const CheckScorer& scorer,
                   const config::RunConfig& config, std::span<const EvalCase> cases);

}  // namespace plumewise::agents::skillopt::training
