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
    static const auto tools = std::make_shared<const McpToolSet>(McpToolSet::from_registry(CommandRegistry{}, "app", false));
    return std::make_shared<McpSession>(std::make_shared<McpServerHandler>(tools, TransportMode::Http),
                                        ServerIdentity{"app", "1"});
}

TEST(HttpSessionStore, GivesEachSessionAnUnguessableIdAndForgetsEndedOnes) {
    HttpSessionStore store;
    std::set<std::string> ids;
    for (int i = 0; i < 20; ++i) {
        const std::optional<std::string> id = store.open(any_session());
        ASSERT_TRUE(id);
        EXPECT_EQ(id->size(), 32U);
        EXPECT_EQ(id->find_first_not_of("0123456789abcdef"), std::string::npos) << *id;
        ids.insert(*id);
    }
    EXPECT_EQ(ids.size(), 20U);
    const std::string first = *ids.begin();
    EXPECT_NE(store.find(first), nullptr);
    EXPECT_TRUE(store.close(first));
    EXPECT_EQ(store.find(first), nullptr);
    EXPECT_FALSE(store.close(first));
    EXPECT_EQ(store.find("not-an-id"), nullptr);
}

TEST(HttpSessionStore, CapsLiveSessionsAndExpiresIdleOnes) {
    FakeClock clock;
    HttpSessionStore store(HttpSessionLimits{.max_sessions = 2, .idle_timeout = 60s, .now = clock.function()});
    const std::string used = *store.open(any_session());
    clock.now += 30s;
    const std::string idle = *store.open(any_session());
    EXPECT_FALSE(store.open(any_session())) << "the cap is reached";

    clock.now += 20s;
    ASSERT_NE(store.find(used), nullptr);  // used again at 50 s
    clock.now += 40s;                      // at 90 s, `idle` has been silent for 60 s, `used` for 40 s
    EXPECT_EQ(store.find(idle), nullptr);
    EXPECT_NE(store.find(used), nullptr);
    EXPECT_TRUE(store.open(any_session())) << "the expired session freed its place";
}

}  // namespace
}  // namespace plumewise::framework::mcp
