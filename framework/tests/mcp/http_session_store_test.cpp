#include <gtest/gtest.h>

#include <set>

#include "plumewise/framework/mcp/http_session_store.hpp"
#include "../tool_bridge/bridge_harness.hpp"

namespace plumewise::framework::mcp {
namespace {

using namespace std::chrono_literals;

struct FakeClock {
    std::chrono::steady_clock::time_point now{};
    SessionClock function() {
        return [this] { return now; };
    }
};

std::shared_ptr<McpSession> any_session() {
    static const auto tools = std::make_shared<const McpToolSet>(McpToolSet::from_registry(command::CommandRegistry{}, "app", false));
    return std::make_shared<McpSession>(std::make_shared<McpServerHandler>(tools, TransportMode::Http),
                                        ServerIdentity{"app", "1"});
}

TEST(HttpSessionStore, GivesEachSessionAnUnguessableIdAndForgetsEndedOnes) {
    HttpSessionStore store;
    std::set<std::string> ids;
    for (int i = 0; i < 20; ++i) {
        const std::string id = store.open(any_session());
        EXPECT_EQ(id.size(), 32U);
        EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), 20U);
    const std::string first = *ids.begin();
    EXPECT_NE(store.find(first), nullptr);
    EXPECT_TRUE(store.close(first));
    EXPECT_EQ(store.find(first), nullptr);
    EXPECT_FALSE(store.close(first));
    EXPECT_EQ(store.find("not-an-id"), nullptr);
}

TEST(HttpSessionStore, ExpiresIdleSessions) {
    FakeClock clock;
    HttpSessionStore store(HttpSessionLimits{.max_sessions = 4, .idle_timeout = 60s, .now = clock.function()});
    const std::string used = store.open(any_session());
    clock.now += 30s;
    const std::string idle = store.open(any_session());
    clock.now += 20s;
    ASSERT_NE(store.find(used), nullptr);  // used again at 50 s
    clock.now += 40s;                      // at 90 s, `idle` has been silent for 60 s, `used` for 40 s
    EXPECT_EQ(store.find(idle), nullptr);
    EXPECT_NE(store.find(used), nullptr);
}

// A full store ends one session to make room: first those never used after they were opened,
// the oldest of them; then the one silent the longest.
TEST(HttpSessionStore, AFullStoreEndsTheSessionSilentTheLongest) {
    FakeClock clock;
    HttpSessionStore store(HttpSessionLimits{.max_sessions = 3, .idle_timeout = 60s, .now = clock.function()});
    const std::string a = store.open(any_session());
    clock.now += 1s;
    const std::string b = store.open(any_session());
    clock.now += 1s;
    const std::string c = store.open(any_session());
    clock.now += 1s;
    ASSERT_NE(store.find(a), nullptr);
    ASSERT_NE(store.find(c), nullptr);
    clock.now += 1s;
    ASSERT_NE(store.find(a), nullptr);

    // b was never used, though c and a were used after it was opened.
    const std::string d = store.open(any_session());
    EXPECT_EQ(store.find(b), nullptr);
    for (const std::string& kept : {a, c, d}) EXPECT_NE(store.find(kept), nullptr) << kept;

    // Now every one has been used; c was used before a and d.
    clock.now += 1s;
    ASSERT_NE(store.find(a), nullptr);
    ASSERT_NE(store.find(d), nullptr);
    const std::string e = store.open(any_session());
    EXPECT_EQ(store.find(c), nullptr);
    for (const std::string& kept : {a, d}) EXPECT_NE(store.find(kept), nullptr) << kept;
    // e itself is fresh and not yet used, so it goes first next time.
    store.open(any_session());
    EXPECT_EQ(store.find(e), nullptr);
}

}  // namespace
}  // namespace plumewise::framework::mcp
