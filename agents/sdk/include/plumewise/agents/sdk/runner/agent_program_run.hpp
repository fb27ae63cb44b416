#pragma once

// One run of an agent program: launch it with the prompt, turn every line it prints into run
// events, stop at the right moment, and give back its output or a RunnerError.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/agents/sdk/events/agent_event.hpp"
#include "plumewise/agents/sdk/runner/agent_launcher.hpp"
#include "plumewise/agents/sdk/runner/run_recorder.hpp"

namespace plumewise::agents::sdk::runner {

struct AgentRunOutput {
    std::optional<events::TokenUsage> usage;  // the run's usage lines folded; none without any
    /// Every line as read, line ends included, up to the output limit that both streams share;
    /// empty when a recorder took them.
    std::string stdout_bytes;
    std::string stderr_bytes;
    std::optional<events::QuotaExceededInfo> quota;  // the first one detected
    std::int32_t exit_code = 0;
    /// Pi's settle line ended the run. When the runner had to kill Pi after it, the exit code is 0.
    bool settled = false;
};

struct RunLimits {
    /// How long a run waits, after a kill or a settle, for the agent's readers and for Pi to exit.
    std::chrono::milliseconds grace{2000};
    /// The most bytes of output the run keeps, and of the output whose events it keeps. The lines
    /// past it are still read, for the run's usage, quota, final answer and last Terminal event,
    /// and their messages, tool calls and results are kept, of lines up to a quarter of it more;
    /// an OutputLeftOut event then says how many output bytes the events lack.
    std::size_t output_limit = agent_output_limit();
};

/// Runs `kind` (never the built-in agent) and appends its events, numbered from 0, to `events`,
/// which keeps them when the run fails. Throws RunnerError: CannotHonor and SpawnFailed before
/// any event; TimedOut, which wins over every other failure; ReadOutputFailed, ReaderFailed,
/// StdinWriteFailed. A detected quota and a failing exit code do not fail the run.
AgentRunOutput run_agent_program(kinds::AgentKind kind, std::string_view prompt, const AgentRunOptions& options,
                                 std::vector<events::AgentEvent>& events, AgentLauncher& launcher = process_launcher(),
                                 RunLimits limits = {});

/// The same, handing the events and the kept output to `recorder` as they come; the output's
/// bytes and a time-out's stay empty.
AgentRunOutput run_agent_program(kinds::AgentKind kind, std::string_view prompt, const AgentRunOptions& options,
                                 RunRecorder& recorder, AgentLauncher& launcher = process_launcher(),
                                 RunLimits limits = {});

}  // namespace plumewise::agents::sdk::runner
