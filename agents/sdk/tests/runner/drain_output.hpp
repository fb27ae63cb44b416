#pragma once

#include <chrono>
#include <optional>
#include <utility>
#include <vector>

#include "plumewise/agents/sdk/runner/agent_process.hpp"

namespace plumewise::agents::sdk::runner::test {

/// Every line the agent prints until its output ends, waiting at most 20 seconds in all.
inline std::vector<OutputLine> drain(AgentProcess& agent) {
    std::vector<OutputLine> lines;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::optional<OutputLine> line = agent.next_line(deadline)) lines.push_back(std::move(*line));
    return lines;
}

}  // namespace plumewise::agents::sdk::runner::test
