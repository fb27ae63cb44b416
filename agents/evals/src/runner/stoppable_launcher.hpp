#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "plumewise/agents/sdk/runner/agent_launcher.hpp"

namespace plumewise::agents::evals::runner {

/// Starts agent programs through the process launcher and remembers them, so that an interrupted
/// run can end every agent it started: agents run in process groups of their own and never see the
/// terminal's Ctrl-C.
class StoppableLauncher : public sdk::runner::AgentLauncher {
public:
    /// Throws RunnerError SpawnFailed once stopped.
    std::shared_ptr<sdk::runner::LaunchedAgent> launch(sdk::kinds::AgentKind kind, std::string_view prompt,
                                                       const sdk::runner::AgentRunOptions& options) override;
    /// Kills every agent still running with its process group; later launches are refused.
    void stop();

private:
    std::mutex mutex_;
    bool stopped_ = false;
    std::vector<std::weak_ptr<sdk::runner::LaunchedAgent>> launched_;
};

}  // namespace plumewise::agents::evals::runner
