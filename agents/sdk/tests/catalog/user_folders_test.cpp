/*
 * Checks the table of user-level agent folders and the three ways of reading it: walking the
 * targets of selected keys, finding which targets read a given folder, and finding the agents
 * present in a home. The walk and the presence search both hand out one result per call and keep
 * their place between calls, so the tests loop until they get nullopt. The results follow the
 * catalog's order.
 */
#include "plumewise/agents/sdk/catalog/user_folders.hpp"

#include <gtest/gtest.h>

#include "plumewise/agents/sdk/catalog/agent_catalog.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::agents::sdk::catalog {
namespace {

namespace fs = std::filesystem;
using Keys = std::set<std::string, std::less<>>;

// Drains the walk into a list, because the tests compare positions and counts.
std::vector<UserLevelTarget> targets_of(const Keys& keys) {
    std::vector<UserLevelTarget> targets;
    UserFolderTargets walk(keys);
    while (std::optional<UserLevelTarget> target = walk.next()) targets.push_back(std::move(*target));
    return targets;
}

TEST(UserFolders, TheTableFollowsTheCatalogsOrder) {
    const auto table = user_folder_table();
    ASSERT_EQ(table.size(), agent_keys().size());
    // Compared position by position, because the order of the table decides the order of the
    // results in the tests below.
    for (std::size_t i = 0; i < table.size(); ++i) EXPECT_EQ(table[i].key, agent_keys()[i]);
}

TEST(UserFolders, TargetsOfTheSelectedKeysInTableOrder) {
    // The unknown key "nobody" yields no target and no error, which leaves two results for three
    // keys.
    const std::vector<UserLevelTarget> some = targets_of({"bob", "amp", "nobody"});
    ASSERT_EQ(some.size(), 2u);
    EXPECT_EQ(some[0].key, "amp");
    EXPECT_EQ(some[0].folders, std::vector<fs::path>{".agents/skills"});
    EXPECT_EQ(some[0].config_dir, ".config/amp");
    EXPECT_EQ(some[1].key, "bob");
    // An agent without user-level folders still gives a target, so folders may be empty.
    EXPECT_TRUE(some[1].folders.empty());

    const std::vector<UserLevelTarget> pi = targets_of({"pi"});
    ASSERT_EQ(pi.size(), 1u);
    // pi reads a folder of its own as well as the shared one, its own first.
    EXPECT_EQ(pi[0].folders, (std::vector<fs::path>{".pi/agent/skills", ".agents/skills"}));
    EXPECT_TRUE(pi[0].shares_agents_dir);
    EXPECT_FALSE(pi[0].skip_overlap_check);
}

TEST(UserFolders, TargetsReadingAFolderComparePathsNotText) {
    Keys all(agent_keys().begin(), agent_keys().end());
    const std::vector<UserLevelTarget> targets = targets_of(all);
    ASSERT_EQ(targets.size(), 19u);
    std::vector<std::string_view> readers;
    // The doubled slash is deliberate: as paths, .agents//skills and .agents/skills have the same
    // elements and are equal, while a comparison of text would find no reader.
    for (const std::size_t at : targets_reading_folder(targets, ".agents//skills")) readers.push_back(targets[at].key);
    EXPECT_EQ(readers, (std::vector<std::string_view>{"gemini", "copilot", "cursor", "qwen", "opencode", "codex", "pi",
                                                      "kilocode", "auggie", "roo", "amp"}));
    std::vector<std::size_t> claude = targets_reading_folder(targets, ".claude/skills");
    // The results are positions in targets, not keys; claude stands first in the table, hence 0.
    EXPECT_EQ(claude, std::vector<std::size_t>{0});
    // A parent of a skills folder does not count as that folder, so there is no match by prefix.
    EXPECT_TRUE(targets_reading_folder(targets, ".agents").empty());
}

TEST(UserFolders, PresentAgentsAreExistingConfigurationFoldersInTableOrder) {
    testing::ScratchDir home;
    fs::create_directories(home.path() / ".codex");
    fs::create_directories(home.path() / ".claude");
    home.write(".gemini", "a file is no installed agent");
    fs::create_directories(home.path() / "real-amp");
    fs::create_directories(home.path() / ".config");
    // A link to a real folder counts as present, so amp is expected below; the link for .bob leads
    // nowhere and does not count.
    fs::create_symlink(home.path() / "real-amp", home.path() / ".config/amp");
    fs::create_symlink(home.path() / "missing", home.path() / ".bob");

    // The cursor holds the position between calls, so each call goes on behind the last hit; a new
    // cursor would find claude again each time.
    UserFolderCursor cursor;
    std::vector<std::string_view> present;
    while (std::optional<std::string_view> key = first_present_agent_folder(cursor, home.path())) present.push_back(*key);
    EXPECT_EQ(present, (std::vector<std::string_view>{"claude", "codex", "amp"}));
    EXPECT_EQ(first_present_agent_folder(cursor, home.path()), std::nullopt) << "an exhausted cursor stays so";
}

}  // namespace
}  // namespace plumewise::agents::sdk::catalog
