#include "plumewise/framework/api/shutdown_signal.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <memory>

namespace plumewise::framework::api {
namespace {

// Two watches that live at once, as a server's and an agent run's, or the agent runs of two tool
// calls: each wakes by the signals it watches and by its own cancel, and the end of one leaves
// the other watching.
TEST(InterruptSignal, WatchesThatLiveAtOnceEachKeepTheirOwnWakeAndEnd) {
    auto first = std::make_unique<InterruptSignal>(std::initializer_list<int>{SIGTERM});
    InterruptSignal second;

    first->cancel();
    first->wait();
    EXPECT_EQ(first->received(), 0);

    ASSERT_EQ(::raise(SIGTERM), 0);
    first->wait();
    EXPECT_EQ(first->received(), SIGTERM);

    ASSERT_EQ(::raise(SIGINT), 0);
    first->wait();
    second.wait();
    EXPECT_EQ(first->received(), SIGINT);
    EXPECT_EQ(second.received(), SIGINT);

    first.reset();
    ASSERT_EQ(::raise(SIGINT), 0);
    second.wait();
    EXPECT_EQ(second.received(), SIGINT);
    second.cancel();
    second.wait();
    EXPECT_EQ(second.received(), 0);
}

}  // namespace
}  // namespace plumewise::framework::api
