#pragma once

#include <signal.h>

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>

#include "plumewise/agents/evals/runner/eval_runner.hpp"
#include "plumewise/framework/api/shutdown_signal.hpp"
#include "plumewise/foundation/process/run_cancellation.hpp"

namespace plumewise::cli::common {

/// Agents run in process groups of their own and never see the terminal's Ctrl-C. While this
/// lives, Ctrl-C, SIGTERM (a CI runner's stop) and SIGHUP (a closed terminal) end them, copy a
/// rotated codex login back, remove the run's scratch folders and end `command` with 128 + the
/// signal; what was written to the run folder so far stays. A tool call its client cancels ends
/// its agents the same way, and its run ends as their failure does, the server going on.
class AgentInterruptWatch {
public:
    AgentInterruptWatch(agents::evals::runner::EvalRunner runner, std::string command);
    ~AgentInterruptWatch();
    AgentInterruptWatch(const AgentInterruptWatch&) = delete;
    AgentInterruptWatch& operator=(const AgentInterruptWatch&) = delete;

private:
    framework::api::InterruptSignal signal_{SIGTERM, SIGHUP};
    std::atomic<bool> finished_{false};
    foundation::process::RunCancellation* cancellation_;
    std::size_t stop_id_;
    std::thread thread_;
};

}  // namespace plumewise::cli::common
