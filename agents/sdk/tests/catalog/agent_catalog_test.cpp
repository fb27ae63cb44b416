/*
 * Pins the lookup of agents by key: a change of case or a leading space finds nothing, a failed
 * lookup gives nullopt, and the checking variant throws a typed error that names the key.
 */
#include "plumewise/agents/sdk/catalog/agent_catalog.hpp"

#include <gtest/gtest.h>

namespace plumewise::agents::sdk::catalog {
namespace {

TEST(AgentCatalog, KeysAreExactAndCaseSensitive) {
    ASSERT_EQ(agent_keys().size(), 19u);
    const auto claude = lookup_agent_entry("claude");
    ASSERT_TRUE(claude.has_value());
    EXPECT_EQ(claude->display_name, "Claude Code");
    EXPECT_EQ(claude->skills_dir, ".claude/skills");
    EXPECT_EQ(claude->context_file, "CLAUDE.md");
    EXPECT_EQ(lookup_agent_entry("copilot")->flags, 2);
    // A found entry need not have a skills folder, so callers have to test this member as well.
    EXPECT_EQ(lookup_agent_entry("copilot")->skills_dir, std::nullopt);
    EXPECT_EQ(lookup_agent_entry("Claude"), std::nullopt);
    EXPECT_EQ(lookup_agent_entry(" claude"), std::nullopt);
}

TEST(AgentCatalog, CheckNamesTheMissingKey) {
    EXPECT_NO_THROW(check_agent_key("bob"));
    try {
        check_agent_key("foo");
        // Reached when nothing was thrown; without it the test would pass with no error compared.
        FAIL() << "foo is no agent";
    } catch (const SkillDeployError& error) {
        EXPECT_EQ(error.kind(), SkillDeployError::Kind::AgentNotFound);
        EXPECT_STREQ(error.what(), "Agent not found: foo");
    }
}

}  // namespace
}  // namespace plumewise::agents::sdk::catalog
