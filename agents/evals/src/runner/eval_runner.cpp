#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <future>
#include <mutex>
#include <semaphore>
#include <thread>
#include <utility>

#include "plumewise/agents/evals/artifacts/case_aggregate.hpp"
#include "plumewise/agents/evals/artifacts/run_directory.hpp"
#include "plumewise/agents/evals/codex_home/scratch_codex_home.hpp"
#include "plumewise/agents/evals/evaluation/check_evaluation.hpp"
#include "plumewise/agents/evals/isolation/isolation_report.hpp"
#include "plumewise/agents/evals/isolation/scratch_folders.hpp"
#include "plumewise/agents/evals/runner/eval_runner.hpp"
#include "plumewise/agents/runtime/builtin/builtin_run.hpp"
#include "plumewise/agents/sdk/kinds/agent_kind.hpp"
#include "plumewise/foundation/files/temp_folder.hpp"
#include "plumewise/foundation/platform/usable_processors.hpp"
#include "plumewise/core/runtime/process_runtime.hpp"
#include "stoppable_launcher.hpp"
#include "trial_jobs.hpp"
#include "trial_outcome.hpp"
#include "trial_recorder.hpp"

namespace plumewise::agents::evals::runner {
namespace fs = std::filesystem;

struct EvalRunner::State {
    State(foundation::platform::EnvironmentSnapshot environment, foundation::progress::RunVoice& voice, AgentRunner runner)
        : environment(environment), voice(voice), agent_runner(std::move(runner)),
          jobs([this](const std::string& line) { warn(line); }), codex_home(std::move(environment), voice) {}
    foundation::platform::EnvironmentSnapshot environment;
    foundation::progress::RunVoice& voice;
    AgentRunner agent_runner;
    StoppableLauncher launcher;
    TrialJobs jobs;
    // Declared last so its restore runs first when the last handle goes.
    codex_home::ScratchCodexHomeCell codex_home;

    void warn(const std::string& line) { voice.warning(line); }
};

EvalRunner::EvalRunner(foundation::platform::EnvironmentSnapshot environment, foundation::progress::RunVoice& voice,
                       AgentRunner agent_runner) {
    if (!agent_runner) agent_runner = runtime::dispatch::run_agent_events_blocking_task;
    state_ = std::make_shared<State>(std::move(environment), voice, std::move(agent_runner));
}

namespace {

TrialRun failed_trial(std::string case_id, const std::string& message) {
    TrialRun run;
    run.case_id = std::move(case_id);
    run.result.status = artifacts::TrialStatus::Error;
    run.result.error_message = message;
    run.stderr_text = message;
    return run;
}

sdk::runner::AgentRunOptions run_options(const TrialSettings& settings, const fs::path& working_dir) {
    sdk::runner::AgentRunOptions options;
    options.cwd = working_dir;
    options.timeout = std::chrono::seconds(settings.timeout_seconds);
    if (settings.model) {
        const auto& model = *settings.model;
        if (model.find_first_not_of(" \t\r\n\f\v") != std::string::npos) options.model = model;
    }
    options.yolo = true;
    options.stream = true;
    options.usage_events = true;
    options.harness_snapshot = settings.agent_switch;
    return options;
}

// The built-in agent saves a session per run. A trial's session must land neither in the user's
// session history nor in the workspace the checks and the diff read: unless the user named a
// sessions folder for it, it goes to a temporary one that goes with the trial.
class TrialSessions {
public:
    TrialSessions(std::string_view agent_key, foundation::platform::EnvironmentSnapshot& environment) {
        if (!sdk::kinds::AgentKind::traits_of(agent_key).keeps_sessions ||
            runtime::builtin::named_sessions_folder(environment))
            return;
        std::error_code error;
        folder_ = foundation::files::create_owned_temp_folder(isolation::kSessionsFolderPrefix, error);
        if (error) {
            folder_.clear();
            return;
        }
        environment.variables["TARNEX_SESSIONS_DIR"] = folder_.string();
    }
    TrialSessions(TrialSessions&& other) noexcept : folder_(std::exchange(other.folder_, {})) {}
    ~TrialSessions() {
        std::error_code ignored;
        if (!folder_.empty()) fs::remove_all(folder_, ignored);
    }
    TrialSessions(const TrialSessions&) = delete;
    TrialSessions& operator=(const TrialSessions&) = delete;
    TrialSessions& operator=(TrialSessions&&) = delete;

private:
    fs::path folder_;
};

// Where the agent runs: an isolated copy of the workspace when a skill is under test (unless
// isolation degraded), else the workspace itself.
struct PreparedTrial {
    std::optional<isolation::IsolatedWorkspace> workspace;
    isolation::IsolationOutcome outcome;
    fs::path working_dir;
    /// Set when the workspace could not be made; the trial fails with it.
    std::optional<std::string> failure;
};

PreparedTrial prepare_workspace(EvalRunner::State& state, const suite::EvalCase& eval_case,
                                const TrialSettings& settings) {
    PreparedTrial prepared;
    if (settings.skill_under_test) {
        prepared.outcome.requested = true;
        auto made = isolation::prepare_isolated_workspace(settings.agent_key, settings.workspace_root,
                                                          *settings.skill_under_test, eval_case.workspace_subdir,
                                                          settings.left_out);
        if (auto* failed = std::get_if<isolation::IsolationFailed>(&made)) {
            prepared.failure = failed->message;
            return prepared;
        }
        if (auto* degraded = std::get_if<isolation::IsolationDegraded>(&made)) {
            state.warn(isolation::degrade_warning(settings.agent_key, degraded->reason));
            prepared.outcome.degrade_reason = degraded->reason;
        } else {
            prepared.workspace.emplace(std::move(std::get<isolation::IsolatedWorkspace>(made)));
        }
    }
    prepared.working_dir = settings.workspace_root;
    if (prepared.workspace) {
        prepared.working_dir = prepared.workspace->work_dir();
        prepared.outcome.work_dir = prepared.working_dir;
    } else if (eval_case.workspace_subdir) {
        prepared.working_dir /= *eval_case.workspace_subdir;
    }
    if (prepared.workspace && !sdk::kinds::AgentKind::traits_of(settings.agent_key).isolates_user_scope) {
        state.warn("warning: agent '" + settings.agent_key +
                   "' cannot isolate user-scope skills; project scope is isolated, user scope is not (recorded in "
                   "the isolation report)");
    }
    return prepared;
}

// Output past the limit is said in the program's own words, once per trial; a trial whose checks
// lost events they read is not scored.
void note_left_out(EvalRunner::State& state, const std::string& agent_key, const std::string& case_id,
                   std::uint32_t trial, const std::optional<sdk::events::OutputLeftOut>& left_out, AgentOutcome& agent) {
    if (!left_out) return;
    if (left_out->checked_events_lost) agent.checked_output_lost = left_out->bytes;
    state.warn("warning: the output of agent '" + agent_key + "' in case '" + case_id + "' (trial " +
               std::to_string(trial) + ") passed the " + output_limit_text() + " limit; " +
               std::to_string(left_out->bytes) + " bytes were left out of its trace" +
               (left_out->checked_events_lost ? ", some that its checks read, so the trial is not scored" : ""));
}

// The agent's run and its record; the sessions folder lives as long as the trial.
struct RecordedRun {
    TrialRun run;
    AgentOutcome agent;
    TrialRecorder recorder;
    TrialSessions sessions;
};

RecordedRun run_and_record(EvalRunner::State& state, const suite::EvalCase& eval_case, const TrialSettings& settings,
                           PreparedTrial& prepared, std::uint32_t trial, bool on_pool_thread) {
    auto options = run_options(settings, prepared.working_dir);
    runtime::dispatch::AgentRunSettings run_settings{
        .agent_key = settings.agent_key, .launcher = &state.launcher, .environment = state.environment};
    if (prepared.workspace) {
        std::optional<fs::path> codex_folder;
        if (sdk::kinds::AgentKind::traits_of(settings.agent_key).uses_codex_home) {
            if (const auto& home = state.codex_home.get()) codex_folder = home->folder;
            prepared.outcome.scratch_codex_home = codex_folder.has_value();
        }
        options.isolation =
            isolation::isolation_environment(*prepared.workspace, *settings.skill_under_test, codex_folder);
    }
    TrialSessions sessions(settings.agent_key, run_settings.environment);

    TrialRun run;
    run.case_id = eval_case.id;
    if (settings.case_dir) {
        try {
            run.output_files = std::make_shared<TrialOutputFiles>(artifacts::trial_dir(*settings.case_dir, trial));
        } catch (const std::exception&) {
            // Held instead; writing the trial's files then fails and says why.
        }
    }
    TrialRecorder recorder(run.output_files);
    run_settings.recorder = &recorder;

    TrialJobs::Job job(state.jobs, eval_case.id, trial);
    run_settings.job = &job.process_job();
    AgentOutcome agent = run_agent(state.agent_runner, options, eval_case.prompt, run_settings, on_pool_thread,
                                   settings.timeout_seconds);
    job.end();

    // A run that failed or timed out keeps its message as its standard error, and no output.
    const bool ran_to_end = !agent.timed_out && !agent.error_text;
    // A runner that kept the run itself (a test's stand-in) hands it over here.
    for (sdk::events::AgentEvent& event : agent.events) recorder.event(std::move(event));
    std::vector<sdk::events::AgentEvent>().swap(agent.events);
    if (ran_to_end) {
        recorder.output(sdk::events::OutputStream::Stdout, std::exchange(agent.stdout_bytes, {}));
        recorder.output(sdk::events::OutputStream::Stderr, std::exchange(agent.stderr_text, {}));
    }
    recorder.finish(agent.timed_out, ran_to_end);
    note_left_out(state, settings.agent_key, eval_case.id, trial, recorder.left_out(), agent);
    if (!run.output_files) run.trace_text = recorder.take_trace_text();
    run.stdout_bytes = recorder.take_stdout();
    run.stderr_text = ran_to_end ? recorder.take_stderr() : std::move(agent.stderr_text);
    return RecordedRun{std::move(run), std::move(agent), std::move(recorder), std::move(sessions)};
}

// The checks, the status and the usage of the recorded run.
void decide_verdict(const suite::EvalCase& eval_case, const TrialSettings& settings,
                  const std::vector<checks::CheckDefinition>& checks, const PreparedTrial& prepared,
                  RecordedRun& recorded) {
    auto& result = recorded.run.result;
    result.command_count = recorded.recorder.tool_calls();
    auto context = evaluation::ObservabilityContext::for_agent(
        settings.agent_key, prepared.workspace
                                ? std::optional<std::string>(prepared.workspace->skill_folder().string())
                                : std::nullopt);
    context.work_dir = prepared.working_dir;
    result.work_dir = prepared.working_dir;
    const auto selected = evaluation::checks_for_case(checks, eval_case.id, eval_case.should_trigger);
    {
        // A written trace is read back only while its checks are decided.
        const std::string written = recorded.run.output_files && !selected.empty() ? recorded.recorder.take_trace_text() : "";
        const std::string& trace_text = recorded.run.output_files ? written : recorded.run.trace_text;
        result.check_results = evaluation::evaluate_checks(selected, trace_text, prepared.working_dir, context);
    }
    const bool checks_pass = evaluation::all_required_checks_pass(result.check_results);
    const AgentOutcome& agent = recorded.agent;
    decide_status(result, recorded.recorder.terminal_records(), agent, settings, checks_pass);
    if (agent.usage) {
        result.input_tokens = agent.usage->input_tokens;
        result.output_tokens = agent.usage->output_tokens;
        result.tokens = {agent.usage->total_tokens, agent.usage->cache_read_tokens,
                         agent.usage->cache_creation_tokens, agent.usage->reasoning_tokens};
    }
}

// The diff of what the agent changed, then a failed trial's folder kept for a look.
void diff_and_retain(EvalRunner::State& state, isolation::IsolatedWorkspace& workspace, const std::string& case_id,
                     const TrialSettings& settings, TrialRun& run) {
    try {
        // The seeded snapshot is of the whole scratch folder, so the diff is too: against the work
        // folder alone every seeded file would show as removed.
        run.workspace_diff = isolation::diff_workspace(workspace.seeded(), workspace.scratch());
    } catch (const std::exception& failure) {
        state.warn("warning: could not diff the workspace for case '" + case_id + "': " + failure.what() +
                   "; no workspace.diff will be written for this trial");
    }
    // The paths as the trial saw them, which its trace holds, whether or not the folder moves.
    run.result.skill_path = workspace.skill_folder();
    if (run.result.status != artifacts::TrialStatus::Passed && settings.retain_dir) {
        auto retained = isolation::retain_failed_workspace(workspace.scratch(), case_id, *settings.retain_dir);
        if (retained.location != workspace.scratch()) {
            // The messages name the skill where it is kept, not the scratch place it left.
            const fs::path kept_skill = retained.location / workspace.skill_folder().lexically_relative(workspace.scratch());
            evaluation::rename_document_in_messages(run.result.check_results, workspace.skill_folder().string(),
                                                    kept_skill.string());
            workspace.keep_at(retained.location);
            run.result.retained_workspace = retained.location;
        }
        state.voice.notice(retained.notice);
    }
}

// The verdict, then what is kept of the workspace, which the visitor still sees as the agent left
// it, and the isolation report.
TrialRun decide_trial(EvalRunner::State& state, const suite::EvalCase& eval_case, const TrialSettings& settings,
                      const std::vector<checks::CheckDefinition>& checks, PreparedTrial& prepared,
                      RecordedRun& recorded, const TrialVisitor* visit) {
    decide_verdict(eval_case, settings, checks, prepared, recorded);
    TrialRun& run = recorded.run;
    if (visit) (*visit)(run, prepared.working_dir);
    if (prepared.workspace) diff_and_retain(state, *prepared.workspace, eval_case.id, settings, run);
    // A trial run without isolation reports that too, so the run can say its scores are ambient.
    run.isolation = isolation::build_isolation_report_from_init(settings.agent_key, prepared.outcome,
                                                                 recorded.recorder.init_line());
    return std::move(run);
}

}  // namespace

TrialRun EvalRunner::run_trial(const suite::EvalCase& eval_case, const TrialSettings& settings,
                               const std::vector<checks::CheckDefinition>& checks) const {
    return run_trial_here(eval_case, settings, checks, 1, false);
}

TrialRun EvalRunner::run_trial(const suite::EvalCase& eval_case, const TrialSettings& settings,
                               const std::vector<checks::CheckDefinition>& checks, const TrialVisitor& visit,
                               std::uint32_t trial) const {
    return run_trial_here(eval_case, settings, checks, trial, false, &visit);
}

TrialRun EvalRunner::run_trial_here(const suite::EvalCase& eval_case, const TrialSettings& settings,
                                    const std::vector<checks::CheckDefinition>& checks, std::uint32_t trial,
                                    bool on_pool_thread, const TrialVisitor* visit) const {
    State& state = *state_;
    PreparedTrial prepared = prepare_workspace(state, eval_case, settings);
    if (prepared.failure) return failed_trial(eval_case.id, *prepared.failure);
    RecordedRun recorded = run_and_record(state, eval_case, settings, prepared, trial, on_pool_thread);
    return decide_trial(state, eval_case, settings, checks, prepared, recorded, visit);
}

artifacts::CaseTrialsResult EvalRunner::run_case(const suite::EvalCase& eval_case, const TrialSettings& settings,
                                                 const std::vector<checks::CheckDefinition>& checks,
                                                 std::uint32_t trials, std::optional<std::uint32_t> parallelism) const {
    std::vector<artifacts::TrialResult> results;
    run_case_trials(eval_case, settings, checks, trials, parallelism,
                    [&](TrialRun run) { results.push_back(std::move(run.result)); });
    return artifacts::aggregate_case_trials(eval_case.id, std::move(results), trials, settings.pass_threshold);
}

void EvalRunner::run_case_trials(const suite::EvalCase& eval_case, const TrialSettings& settings,
                                 const std::vector<checks::CheckDefinition>& checks, std::uint32_t trials,
                                 std::optional<std::uint32_t> parallelism, const FinishedTrial& finished) const {
    std::uint32_t permits = parallelism ? std::max<std::uint32_t>(*parallelism, 1)
                                        : static_cast<std::uint32_t>(foundation::platform::usable_processor_count());
    std::counting_semaphore<> semaphore(permits);
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<TrialRun> ready;
    std::uint32_t taken = 0;
    // The tasks use this frame until the last one ends, so a failing `finished` waits for them.
    std::exception_ptr failure;
    // Finished trials are handed over on this thread while the others still run.
    const auto hand_over_ready = [&](std::unique_lock<std::mutex>& lock) {
        while (!ready.empty()) {
            std::vector<TrialRun> batch = std::move(ready);
            ready.clear();
            lock.unlock();
            for (TrialRun& run : batch) {
                if (failure) continue;
                try {
                    finished(std::move(run));
                } catch (...) {
                    failure = std::current_exception();
                }
            }
            lock.lock();
            taken += static_cast<std::uint32_t>(batch.size());
        }
    };
    for (std::uint32_t trial = 1; trial <= trials; ++trial) {
        while (!semaphore.try_acquire()) {
            std::unique_lock lock(mutex);
            arrived.wait(lock, [&] { return !ready.empty(); });
            hand_over_ready(lock);
        }
        // The whole trial runs on one pool thread; the semaphore bounds how many run at once.
        const auto finish = [&](TrialRun run) {
            semaphore.release();
            const std::lock_guard lock(mutex);
            ready.push_back(std::move(run));
            arrived.notify_all();
        };
        const auto task = [&, finish, trial, runner = *this] {
            TrialRun run;
            try {
                run = runner.run_trial_here(eval_case, settings, checks, trial, true);
            } catch (const std::exception& failure) {
                run = failed_trial(eval_case.id, std::string("EVAL_PARALLEL_EXHAUSTION: ") + failure.what());
            } catch (...) {
                run = failed_trial(eval_case.id, "EVAL_PARALLEL_EXHAUSTION: unknown failure");
            }
            run.result.trial_id = trial;
            finish(std::move(run));
        };
        try {
            core::runtime::post_blocking(task);
        } catch (const std::exception& failure) {
            TrialRun run = failed_trial(eval_case.id, std::string("EVAL_PARALLEL_EXHAUSTION: ") + failure.what());
            run.result.trial_id = trial;
            finish(std::move(run));
        }
    }
    std::unique_lock lock(mutex);
    while (taken < trials) {
        arrived.wait(lock, [&] { return !ready.empty(); });
        hand_over_ready(lock);
    }
    if (failure) std::rethrow_exception(failure);
}

void EvalRunner::interrupt() const {
    state_->launcher.stop();
    state_->jobs.end_all();
    state_->codex_home.release();
}

}  // namespace plumewise::agents::evals::runner
