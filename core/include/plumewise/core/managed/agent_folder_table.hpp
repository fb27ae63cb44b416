#pragma once

// The user-level agent folders managed mode deploys into, as the agent adapters know them. The
// adapters sit above the core, so they hand this table in.

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace plumewise::core::managed {

/// One selected agent and the home-relative folders it reads skills from.
struct AgentFolderCandidate {
    std::string key;
    std::vector<std::filesystem::path> folders;  ///< its own folder first, then the shared one
    bool exempt = false;                          ///< may read several picked folders
};

struct AgentFolderTable {
    /// Keys of the agents whose configuration folder exists below the home folder, in table order.
    std::function<std::vector<std::string>(const std::filesystem::path& home)> present_keys;
    /// The rows of the selected keys, in table order; names that are no row are left out.
    std::function<std::vector<AgentFolderCandidate>(const std::set<std::string, std::less<>>& selected)> candidates;
};

}  // namespace plumewise::core::managed
