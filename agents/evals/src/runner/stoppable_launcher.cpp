/*
 * Launches agents while keeping only weak references to them, so this list keeps none of them
 * alive. A mutex-guarded flag, set by stop and never cleared, ties the two methods together:
 * launch reads it before and after starting an agent, and stop sets it before killing what is
 * listed.
 */
#include "stoppable_launcher.hpp"

#include <algorithm>

#include "plumewise/agents/sdk/runner/runner_error.hpp"

namespace plumewise::agents::evals::runner {

std::shared_ptr<sdk::runner::LaunchedAgent> StoppableLauncher::launch(sdk::kinds::AgentKind kind,
                                                                      std::string_view prompt,
                                                                      const sdk::runner::AgentRunOptions& options) {
    {
        const std::lock_guard lock(mutex_);
        if (stopped_) throw sdk::runner::RunnerError::spawn_failed("the eval run was interrupted");
    }
    // Started without the lock, so that a slow start holds up neither stop nor another launch;
    // hence the second look at the flag.
    auto agent = sdk::runner::process_launcher().launch(kind, prompt, options);
    const std::lock_guard lock(mutex_);
    // A stop that came while this agent started has not seen it.
    if (stopped_) {
        agent->kill();
        throw sdk::runner::RunnerError::spawn_failed("the eval run was interrupted");
    }
    // Entries of agents already gone are dropped here, or the list would grow with every launch.
    std::erase_if(launched_, [](const auto& each) { return each.expired(); });
    launched_.push_back(agent);
    return agent;
}

void StoppableLauncher::stop() {
    const std::lock_guard lock(mutex_);
    stopped_ = true;
    for (const auto& each : launched_) {
        if (const auto agent = each.lock()) agent->kill();
    }
    launched_.clear();
}

}  // namespace plumewise::agents::evals::runner
