#pragma once

// Runs one agent on one eval case (a trial) and turns what happened into a trial result, and runs
// all trials of a case under a bound on how many agents run at once.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plumewise/agents/evals/artifacts/artifact_records.hpp"
#include "plumewise/agents/evals/checks/checks_file.hpp"
#include "plumewise/agents/evals/isolation/isolated_workspace.hpp"
#include "plumewise/agents/evals/runner/trial_output_files.hpp"
#include "plumewise/agents/evals/suite/eval_case.hpp"
#include "plumewise/agents/runtime/dispatch/agent_run_task.hpp"
#include "plumewise/foundation/progress/run_voice.hpp"

namespace plumewise::agents::evals::runner {

struct TrialSettings {
    std::string agent_key;
    std::filesystem::path workspace_root;
    std::optional<std::string> model;
    /// Present: the trials run isolated with this skill deployed.
    std::optional<isolation::SkillUnderTest> skill_under_test;
    /// Where failed isolated workspaces are kept.
    std::optional<std::filesystem::path> retain_dir;
    std::uint64_t timeout_seconds = 0;
    double pass_threshold = 0;
    /// Passed on to the built-in agent's configuration.
    bool agent_switch = false;
    /// Files and folders an isolated trial never copies, at any depth: the project it copies from
    /// usually holds the suite, the checks and the run's output folder.
    std::vector<std::filesystem::path> left_out;
    /// Present: each trial writes its stdout.txt and trace.jsonl into its folder below this one
    /// (artifacts::trial_dir) while its agent runs, and its TrialRun holds them as `output_files`.
    std::optional<std::filesystem::path> case_dir;
};

struct TrialRun {
    artifacts::TrialResult result;
    std::string case_id;
    std::string stdout_bytes;
    std::string stderr_text;
    std::optional<std::string> workspace_diff;
    std::optional<artifacts::IsolationReport> isolation;
    std::string trace_text;
    /// Set instead of `stdout_bytes` and `trace_text` when the trial wrote them as it ran, to be
    /// committed with the trial's other files.
    std::shared_ptr<TrialOutputFiles> output_files;
};

/// The agent run a trial makes; a seam so tests can make it throw.
using AgentRunner = std::function<runtime::dispatch::AgentRunResult(
    const sdk::runner::AgentRunOptions&, std::string_view, const runtime::dispatch::AgentRunSettings&)>;

/// What runs one trial: the eval runner, or a fake where a test scripts the trials.
class TrialRunning {
public:
    virtual ~TrialRunning() = default;
    /// Never fails: every problem becomes an "error" trial with its message.
    virtual TrialRun run_trial(const suite::EvalCase& eval_case, const TrialSettings& settings,
                               const std::vector<checks::CheckDefinition>& checks) const = 0;
};

/// Sees a finished trial and the folder its agent worked in, while that folder still exists.
using TrialVisitor = std::function<void(const TrialRun& run, const std::filesystem::path& working_dir)>;

/// One per command run; copies share the scratch CODEX_HOME, restored when the last copy goes.
/// Its warnings and notices are said through `voice`, which outlives every copy.
class EvalRunner : public TrialRunning {
public:
    EvalRunner(foundation::platform::EnvironmentSnapshot environment, foundation::progress::RunVoice& voice,
               AgentRunner agent_runner = {});

    TrialRun run_trial(const suite::EvalCase& eval_case, const TrialSettings& settings,
                       const std::vector<checks::CheckDefinition>& checks) const override;
    /// The same, handing the finished trial to `visit` before its scratch folder goes; `trial`
    /// numbers it in messages.
    TrialRun run_trial(const suite::EvalCase& eval_case, const TrialSettings& settings,
                       const std::vector<checks::CheckDefinition>& checks, const TrialVisitor& visit,
                       std::uint32_t trial = 1) const;

    /// Runs `trials` trials, at most `parallelism` (0 counts as 1; none: the processors this process may use) at once.
    artifacts::CaseTrialsResult run_case(const suite::EvalCase& eval_case, const TrialSettings& settings,
                                         const std::vector<checks::CheckDefinition>& checks, std::uint32_t trials,
                                         std::optional<std::uint32_t> parallelism) const;

    /// Hands each finished trial (its `result.trial_id` set, 1 to `trials`) to `finished` on the
    /// calling thread, in the order the trials end.
    using FinishedTrial = std::function<void(TrialRun)>;
    void run_case_trials(const suite::EvalCase& eval_case, const TrialSettings& settings,
                         const std::vector<checks::CheckDefinition>& checks, std::uint32_t trials,
                         std::optional<std::uint32_t> parallelism, const FinishedTrial& finished) const;

    /// For Ctrl-C: ends every agent program still running with its process group, and what the
    /// running trials' agents left running elsewhere (warning as a trial's end does), refuses new
    /// agents and copies a codex login rotated meanwhile back now. Safe from any thread.
    void interrupt() const;

    struct State;

private:
    TrialRun run_trial_here(const suite::EvalCase& eval_case, const TrialSettings& settings,
                            const std::vector<checks::CheckDefinition>& checks, std::uint32_t trial,
                            bool on_pool_thread, const TrialVisitor* visit = nullptr) const;

    std::shared_ptr<State> state_;
};

}  // namespace plumewise::agents::evals::runner
