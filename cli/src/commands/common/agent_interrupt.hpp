#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "plumewise/agents/evals/runner/trial_runner.hpp"
#include "plumewise/framework/api/shutdown_signal.hpp"

namespace plumewise::cli {

/// Agents run in process groups of their own and never see the terminal's Ctrl-C. While this
/// lives, Ctrl-C ends them, copies a rotated codex login back and ends `command` with 130; what
/// was written so far stays.
class AgentInterruptWatch {
public:
    AgentInterruptWatch(agents::evals::runner::EvalRunner runner, std::string command);
    ~AgentInterruptWatch();
    AgentInterruptWatch(const AgentInterruptWatch&) = delete;
    AgentInterruptWatch& operator=(const AgentInterruptWatch&) = delete;

private:
    framework::api::InterruptSignal signal_;
    std::atomic<bool> finished_{false};
    std::thread thread_;
};

}  // namespace plumewise::cli
