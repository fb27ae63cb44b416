#pragma once

// The one entry for a single agent run of either kind: the built-in agent in process for the key
// "tarnex", an agent program for every other runnable key. It runs on the calling thread (the eval
// trial runner calls it from a pool thread) and hands back the result with the run's events.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/agents/sdk/events/agent_event.hpp"
#include "plumewise/agents/sdk/runner/agent_launcher.hpp"
#include "plumewise/agents/sdk/runner/agent_program_run.hpp"
#include "plumewise/agents/sdk/runner/run_recorder.hpp"
#include "plumewise/agents/sdk/runner/run_options.hpp"
#include "plumewise/agents/sdk/runner/runner_error.hpp"
#include "plumewise/foundation/platform/platform_dirs.hpp"
#include "plumewise/foundation/process/process_job.hpp"

namespace plumewise::agents::runtime::dispatch {

/// The caller's settings of one run besides its options.
struct AgentRunSettings {
    std::string agent_key;
    /// Starts agent programs; the process launcher when none.
    sdk::runner::AgentLauncher* launcher = nullptr;
    sdk::runner::RunLimits limits;
    /// What the built-in agent's set-up reads (API key, endpoint, sessions folder).
    foundation::platform::EnvironmentSnapshot environment = foundation::platform::EnvironmentSnapshot::current();
    /// The job the run's processes belong to, which its owner ends; none: a job of the run's own,
    /// ended with the run.
    foundation::process::ProcessJob* job = nullptr;
    /// Takes the run's events and output as they come; none: the result holds them.
    sdk::runner::RunRecorder* recorder = nullptr;
};

/// Exactly one of output and error is set; the events are kept either way (by the recorder, when
/// the settings name one, as are the output's bytes).
struct AgentRunResult {
    std::optional<sdk::runner::AgentRunOutput> output;
    std::optional<sdk::runner::RunnerError> error;
    std::vector<sdk::events::AgentEvent> events;
    /// How many processes the agent (or the built-in agent's commands) left running, ended when
    /// the run ended; always 0 with the caller's own job.
    std::size_t ended_processes = 0;
};

/// Compares the key with "tarnex" exactly: equal runs the built-in agent, anything else goes to the
/// agent program run, which refuses a key that names no runnable agent (NotRunnable). Logs the
/// debug record "run_agent_events" with the key, the prompt's length and the switches, never the
/// prompt itself. The run's processes form a process job: without the caller's, whatever they
/// left running, also outside their process group, is ended when the run ends, whichever way.
AgentRunResult run_agent_events_blocking_task(const sdk::runner::AgentRunOptions& options, std::string_view prompt,
                                              const AgentRunSettings& settings);

}  // namespace plumewise::agents::runtime::dispatch
