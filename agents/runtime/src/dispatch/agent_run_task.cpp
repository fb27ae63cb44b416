/*
 * Runs one agent to its end, either the builtin one in this process or an external program through
 * a launcher, and gathers output, events and any runner error into one result. Events go to the
 * recorder when the settings have one and into the result's list otherwise. The run is tied to a
 * process job, the caller's or one made for this run, by a tag in the environment the agent
 * receives.
 */
#include "plumewise/agents/runtime/dispatch/agent_run_task.hpp"

#include <utility>

#include "plumewise/agents/runtime/builtin/builtin_run.hpp"
#include "plumewise/agents/sdk/kinds/agent_kind.hpp"
#include "plumewise/core/logging/logging.hpp"

namespace plumewise::agents::runtime::dispatch {

namespace {

namespace runner = sdk::runner;

constexpr std::string_view kLogTarget = "plumewise_agents::runner";

// Gives "1500ms" for a limit of 1500 milliseconds and "none" without one.
std::string timeout_text(const std::optional<std::chrono::milliseconds>& timeout) {
    return timeout ? std::to_string(timeout->count()) + "ms" : "none";
}

runner::AgentRunOutput run_builtin(const runner::AgentRunOptions& options, std::string_view prompt,
                                   const AgentRunSettings& settings, std::vector<sdk::events::AgentEvent>& events) {
    runner::RunRecorder* recorder = settings.recorder;
    runner::AgentRunOutput output = builtin::run_builtin_agent(
        std::string(prompt), options,
        [&](sdk::events::AgentEvent event) {
            // Exactly one of the two gets each event, so with a recorder the caller's list stays
            // empty.
            if (recorder) recorder->event(std::move(event));
            else events.push_back(std::move(event));
        },
        settings.environment);
    if (recorder) {
        // Hands the bytes over to the recorder and leaves empty ones behind, so the returned
        // output does not hold the same text again.
        recorder->output(sdk::events::OutputStream::Stdout, std::exchange(output.stdout_bytes, {}));
        recorder->output(sdk::events::OutputStream::Stderr, std::exchange(output.stderr_bytes, {}));
    }
    return output;
}

runner::AgentRunOutput run_either_kind(const runner::AgentRunOptions& options, std::string_view prompt,
                                       const AgentRunSettings& settings, std::vector<sdk::events::AgentEvent>& events) {
    // The builtin key is tested before the lookup of external kinds, so it never reaches the
    // launcher.
    if (settings.agent_key == loop::kBuiltinAgentKey) return run_builtin(options, prompt, settings, events);
    const std::optional<sdk::kinds::AgentKind> kind = sdk::kinds::AgentKind::from_key(settings.agent_key);
    // The caller below catches this and returns it as the result's error.
    if (!kind) throw runner::RunnerError::not_runnable(settings.agent_key);
    runner::AgentLauncher& launcher = settings.launcher ? *settings.launcher : runner::process_launcher();
    if (settings.recorder) return runner::run_agent_program(*kind, prompt, options, *settings.recorder, launcher, settings.limits);
    return runner::run_agent_program(*kind, prompt, options, events, launcher, settings.limits);
}

}  // namespace

AgentRunResult run_agent_events_blocking_task(const runner::AgentRunOptions& options, std::string_view prompt,
                                              const AgentRunSettings& settings) {
    // Logs the length of the prompt, not its text.
    core::logging::debug(kLogTarget, "run_agent_events agent_key={} prompt_len={} timeout={} stream={} yolo={}",
                         settings.agent_key, prompt.size(), timeout_text(options.timeout), options.stream, options.yolo);
    std::optional<foundation::process::ProcessJob> own_job;
    // A job is created only when the caller brought none; own_job therefore also records who has
    // to end it.
    const foundation::process::ProcessJob& job = settings.job ? *settings.job : own_job.emplace();
    // Tagging adds to the environment, so it works on a copy and the caller's options stay
    // unchanged.
    runner::AgentRunOptions job_options = options;
    job.tag(job_options.extra_environment);
    AgentRunResult result;
    try {
        // Events are written straight into the result, so those that came before a failure are
        // kept beside the error. Exceptions other than RunnerError pass through to the caller.
        result.output = run_either_kind(job_options, prompt, settings, result.events);
    } catch (const runner::RunnerError& error) {
        result.error = error;
    }
    // A job from the caller may cover other runs as well, so it is left running and
    // ended_processes keeps its initial value.
    if (own_job) result.ended_processes = own_job->end();
    return result;
}

}  // namespace plumewise::agents::runtime::dispatch
