#pragma once

#include <optional>
#include <string>
#include <vector>

#include "plumewise/testing/scoped_env.hpp"
#include "plumewise/testing/stand_in_agents.hpp"

namespace plumewise::agents::sdk::runner {

/// Stand-in agents first and alone on this process's PATH, so that nothing of the machine answers.
struct StandInPath {
    explicit StandInPath(const std::vector<std::string>& names = testing::StandInAgents::all_names()) : agents(names) {}

    testing::StandInAgents agents;
    testing::ScopedEnv path{"PATH", agents.bin().string()};
    testing::ScopedEnv scenarios{"FAKE_AGENT_SCENARIO", agents.scenario_variable()};
    testing::ScopedEnv cursor{"TARNEX_CURSOR_AGENT", std::nullopt};
};

}  // namespace plumewise::agents::sdk::runner
