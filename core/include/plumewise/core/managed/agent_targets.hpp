#pragma once

// Which user-level skill folders an apply run deploys into: as few as possible, so that every
// managed agent reads exactly one of them and never sees a skill twice.

#include <filesystem>
#include <string>
#include <vector>

#include "plumewise/core/managed/apply_input.hpp"

namespace plumewise::core::managed {

struct AgentTarget {
    std::filesystem::path folder;  ///< absolute
    std::vector<std::string> keys;  ///< the agents reading it, in table order
};

/// The targets in pick order; reads only whether configuration folders exist, creates nothing.
std::vector<AgentTarget> discover_targets(const ApplyInput& input);

}  // namespace plumewise::core::managed
