/*
 * Tests how a set of agents is served with as few skill folders as possible. input_with builds an
 * input whose lookups answer from a small table, discover_targets asks those lookups, and picked
 * reduces the result to folder paths and agent keys. The order of folders and of keys is part of
 * what is compared.
 */
#include "plumewise/core/managed/agent_targets.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace plumewise::core::managed {
namespace {

namespace fs = std::filesystem;

// A small table in the real one's shape: own folders, the shared folder, a row with no folder.
const std::vector<AgentFolderCandidate> kRows = {
    {.key = "claude", .folders = {".claude/skills"}, .exempt = false},
    {.key = "gemini", .folders = {".gemini/skills", ".agents/skills"}, .exempt = false},
    {.key = "codex", .folders = {".codex/skills", ".agents/skills"}, .exempt = false},
    {.key = "bare", .folders = {}, .exempt = false},
    {.key = "early", .folders = {".aa/skills", ".agents/skills"}, .exempt = false},
    {.key = "wide", .folders = {".wide/skills", ".agents/skills"}, .exempt = true},
};

// Leaving `targets` unset makes the present agents the selection, while a list, even an empty one,
// replaces them.
ApplyInput input_with(std::vector<std::string> present, std::optional<std::vector<std::string>> targets) {
    ApplyInput input;
    input.home = "/home/u";
    input.targets = std::move(targets);
    // `present` is captured by copy because the returned input outlives this function's
    // parameters.
    input.agent_folders.present_keys = [present](const fs::path& home) {
        EXPECT_EQ(home, fs::path("/home/u"));
        return present;
    };
    // Rows come back in table order, not in the sorted order of the set, which is why gemini is
    // expected before codex. A selected key without a row, such as nope, simply adds nothing.
    input.agent_folders.candidates = [](const std::set<std::string, std::less<>>& selected) {
        std::vector<AgentFolderCandidate> rows;
        for (const AgentFolderCandidate& row : kRows) {
            if (selected.contains(row.key)) rows.push_back(row);
        }
        return rows;
    };
    return input;
}

using Picked = std::vector<std::pair<std::string, std::vector<std::string>>>;

Picked picked(const std::vector<AgentTarget>& targets) {
    Picked result;
    for (const AgentTarget& target : targets) result.emplace_back(target.folder.string(), target.keys);
    return result;
}

TEST(DiscoverTargets, PicksFewestFoldersPreferringTheSharedOne) {
    struct Case {
        std::string name;
        std::vector<std::string> present;
        std::optional<std::vector<std::string>> targets;
        Picked expected;
    };
    // With claude, gemini and codex present, the shared .agents/skills serves two agents and is
    // picked first; claude is left over and gets its own folder. For gemini alone both its folders
    // serve one agent, and the shared one wins although it is listed second. The early row repeats
    // that tie with a folder name that sorts before .agents.
    const std::vector<Case> cases = {
        {"nothing present", {}, std::nullopt, {}},
        {"claude alone", {"claude"}, std::nullopt, {{"/home/u/.claude/skills", {"claude"}}}},
        {"shared folder first, then claude's",
         {"claude", "gemini", "codex"},
         std::nullopt,
         {{"/home/u/.agents/skills", {"gemini", "codex"}}, {"/home/u/.claude/skills", {"claude"}}}},
        {"the shared folder wins a tie", {"gemini"}, std::nullopt, {{"/home/u/.agents/skills", {"gemini"}}}},
        {"the shared folder replaces an earlier equal one", {"early"}, std::nullopt, {{"/home/u/.agents/skills", {"early"}}}},
        {"a row with no folder gets none", {"bare"}, std::nullopt, {}},
        {"listed names: duplicates dropped, unknown ignored, presence not asked",
         {},
         std::vector<std::string>{"claude", "claude", "nope"},
         {{"/home/u/.claude/skills", {"claude"}}}},
        {"an empty list selects nothing", {"claude"}, std::vector<std::string>{}, {}},
        {"an exempt reader does not block its own folder",
         {"gemini", "wide"},
         std::nullopt,
         {{"/home/u/.agents/skills", {"gemini", "wide"}}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(picked(discover_targets(input_with(c.present, c.targets))), c.expected) << c.name;
    }
}

// Naming an agent is not enough: without the lookups there is no row to take a folder from, and
// the result is empty rather than an error.
TEST(DiscoverTargets, AnInputWithoutATableHasNoTargets) {
    ApplyInput input;
    input.targets = std::vector<std::string>{"claude"};
    EXPECT_TRUE(discover_targets(input).empty());
}

}  // namespace
}  // namespace plumewise::core::managed
