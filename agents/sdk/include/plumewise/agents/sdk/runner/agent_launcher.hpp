#pragma once

// What the agent program run needs of a started agent, so that the read loop can be driven by
// the real process transport or by a scripted stand-in.

#include <chrono>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>

#include "plumewise/agents/sdk/kinds/agent_kind.hpp"
#include "plumewise/agents/sdk/runner/agent_process.hpp"
#include "plumewise/agents/sdk/runner/run_options.hpp"
#include "plumewise/foundation/process/child_process.hpp"

namespace plumewise::agents::sdk::runner {

class LaunchedAgent {
public:
    virtual ~LaunchedAgent() = default;

    /// The next message of either stream; none once both have ended, or when `deadline` passes.
    virtual std::optional<OutputLine> next_line(std::optional<std::chrono::steady_clock::time_point> deadline) = 0;
    /// The same, or several whole lines of one stream at once.
    virtual std::optional<OutputLine> next_block(std::optional<std::chrono::steady_clock::time_point> deadline) {
        return next_line(deadline);
    }
    /// Both streams ended and every message was taken.
    virtual bool output_finished() const = 0;
    /// Readers still running stop at their next line and drop it.
    virtual void stop_reading() = 0;
    virtual void release_prompt_writer() = 0;
    /// The writer's error; empty when the prompt went out or the agent closed its input first.
    virtual std::error_code join_prompt_writer() = 0;
    /// Ends the agent and its process group; safe from any thread, errors ignored.
    virtual void kill() = 0;
    /// The agent's status once ended, waiting at most `limit`. Throws ProcessError when waiting fails.
    virtual std::optional<foundation::process::ExitStatus> wait_for(std::chrono::milliseconds limit) = 0;
    /// Throws ProcessError when waiting fails.
    virtual foundation::process::ExitStatus wait() = 0;
};

class AgentLauncher {
public:
    virtual ~AgentLauncher() = default;
    /// Starts the agent with its prompt; throws RunnerError CannotHonor or SpawnFailed.
    virtual std::shared_ptr<LaunchedAgent> launch(kinds::AgentKind kind, std::string_view prompt,
                                                  const AgentRunOptions& options) = 0;
};

/// Starts agent programs as child processes (spawn_agent_process).
AgentLauncher& process_launcher();

}  // namespace plumewise::agents::sdk::runner
