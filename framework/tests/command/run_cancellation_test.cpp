/*
 * Pins down that cancelling runs the subscribed callbacks once, and that a callback subscribed
 * afterwards runs at once. Scopes set the current cancellation and restore the previous one when
 * they end, so they may be nested.
 */
#include "plumewise/framework/command/run_cancellation.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace plumewise::framework::command {
namespace {

TEST(RunCancellation, StopsWhatIsSubscribedOnceAndWhatSubscribesLateAtOnce) {
    RunCancellation cancellation;
    std::vector<std::string> stopped;
    cancellation.subscribe([&] { stopped.push_back("early"); });
    const std::size_t gone = cancellation.subscribe([&] { stopped.push_back("unsubscribed"); });
    cancellation.unsubscribe(gone);
    cancellation.cancel();
    // The repeat must not run "early" again.
    cancellation.cancel();
    EXPECT_EQ(stopped, std::vector<std::string>{"early"});
    // Already cancelled, so the callback runs during subscribe.
    cancellation.subscribe([&] { stopped.push_back("late"); });
    EXPECT_EQ(stopped, (std::vector<std::string>{"early", "late"}));
}

TEST(RunCancellation, BelongsToTheThreadOfItsScope) {
    RunCancellation outer;
    RunCancellation inner;
    EXPECT_EQ(current_run_cancellation(), nullptr);
    {
        const RunCancellationScope first(&outer);
        {
            const RunCancellationScope second(&inner);
            EXPECT_EQ(current_run_cancellation(), &inner);
        }
        // Leaving the inner block brings back the outer pointer, not null.
        EXPECT_EQ(current_run_cancellation(), &outer);
    }
    EXPECT_EQ(current_run_cancellation(), nullptr);
}

}  // namespace
}  // namespace plumewise::framework::command
