/*
 * Pins the mapping between agent keys and kinds in both directions, and the ordered program names
 * each kind lists.
 */
#include "plumewise/agents/sdk/kinds/agent_kind.hpp"

#include <gtest/gtest.h>

namespace plumewise::agents::sdk::kinds {
namespace {

TEST(AgentKind, KeysAreExactAndRoundTrip) {
    const std::vector<std::pair<std::string_view, AgentKind>> kinds = {
        {"claude", AgentKind::Claude}, {"codex", AgentKind::Codex},   {"gemini", AgentKind::Gemini},
        {"opencode", AgentKind::OpenCode}, {"cursor", AgentKind::Cursor}, {"pi", AgentKind::Pi},
        {"tarnex", AgentKind::Tarnex},
    };
    for (const auto& [key, kind] : kinds) {
        EXPECT_EQ(AgentKind::from_key(key), kind) << key;
        EXPECT_EQ(kind.key(), key);
    }
    // Near misses: wrong case, stray spaces, and program names such as "cursor-agent", which
    // belong to a kind but are not its key. Lookup neither trims nor folds case.
    for (std::string_view other : {"Claude", "tarnex ", " pi", "", "agent", "cursor-agent"}) {
        EXPECT_EQ(AgentKind::from_key(other), std::nullopt) << other;
    }
}

TEST(AgentKind, ProgramNamesInProbeOrder) {
    using Names = std::vector<std::string_view>;
    // begin and end come from two separate calls, so program_names must return a view of the same
    // lasting storage each time.
    auto names = [](AgentKind kind) { return Names(kind.program_names().begin(), kind.program_names().end()); };
    EXPECT_EQ(names(AgentKind::Cursor), (Names{"cursor-agent", "agent"}));
    EXPECT_EQ(names(AgentKind::OpenCode), (Names{"opencode", "opencode-desktop"}));
    EXPECT_EQ(names(AgentKind::Claude), (Names{"claude"}));
    EXPECT_TRUE(names(AgentKind::Tarnex).empty());
}

}  // namespace
}  // namespace plumewise::agents::sdk::kinds
