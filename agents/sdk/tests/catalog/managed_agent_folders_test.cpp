/*
 * Runs target discovery over the SDK's real agent folder table, with scratch folders standing in
 * for the user's home. Agents are found by the folders present there, or named outright through
 * the targets list, and agents that share a skills folder come back as one target with several
 * keys.
 */
#include "plumewise/agents/sdk/catalog/managed_agent_folders.hpp"

#include <gtest/gtest.h>

#include "plumewise/core/managed/agent_targets.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::agents::sdk::catalog {
namespace {

namespace fs = std::filesystem;

using Picked = std::vector<std::pair<fs::path, std::vector<std::string>>>;

// Sets up the home, runs the discovery and reduces each target to its folder and keys, so that a
// test can compare whole results with ==. An agent is made present by a folder named with a dot
// and its key, such as .gemini.
Picked discover(const fs::path& home, const std::vector<std::string>& present,
                std::optional<std::vector<std::string>> targets = std::nullopt) {
    for (const std::string& key : present) fs::create_directories(home / ("." + key));
    core::managed::ApplyInput input;
    input.home = home;
    input.targets = std::move(targets);
    input.agent_folders = managed_agent_folder_table();
    Picked result;
    for (const auto& target : core::managed::discover_targets(input)) result.emplace_back(target.folder, target.keys);
    return result;
}

TEST(ManagedAgentFolders, TheRealTableGivesTheExpectedTargets) {
    {
        // Each case takes a new home, since folders left by an earlier case would count as present
        // agents.
        testing::ScratchDir home;
        EXPECT_TRUE(discover(home.path(), {}).empty());
    }
    {
        testing::ScratchDir home;
        // gemini and codex share one folder and so one target, which comes before claude's
        // although claude was listed first.
        EXPECT_EQ(discover(home.path(), {"claude", "gemini", "codex"}),
                  (Picked{{home.path() / ".agents/skills", {"gemini", "codex"}},
                          {home.path() / ".claude/skills", {"claude"}}}));
        EXPECT_FALSE(fs::exists(home.path() / ".agents")) << "nothing is created";
    }
    {
        testing::ScratchDir home;
        EXPECT_EQ(discover(home.path(), {"gemini"}), (Picked{{home.path() / ".agents/skills", {"gemini"}}}));
    }
    {
        testing::ScratchDir home;
        EXPECT_TRUE(discover(home.path(), {"codebuddy"}).empty());
    }
    {
        testing::ScratchDir home;
        // Named targets need no folder on disk: claude is found in an empty home, its repetition
        // collapses, and the unknown key drops out.
        EXPECT_EQ(discover(home.path(), {}, std::vector<std::string>{"claude", "claude", "nope"}),
                  (Picked{{home.path() / ".claude/skills", {"claude"}}}));
    }
}

}  // namespace
}  // namespace plumewise::agents::sdk::catalog
