/*
 * Checks that cancelling a run reaches its subscribers, its own steps and the threads it hands
 * work to. A RunCancellationScope makes a RunCancellation the current one of its thread, and
 * stop_if_run_cancelled throws once that one is cancelled. Work wrapped by within_this_run takes
 * the cancellation along to another thread, and a RunStopSubscription ties a callback to the
 * current run for as long as it lives.
 */
#include "plumewise/foundation/process/run_cancellation.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace plumewise::foundation::process {
namespace {

TEST(RunCancellation, StopsWhatIsSubscribedOnceAndWhatSubscribesLateAtOnce) {
    RunCancellation cancellation;
    std::vector<std::string> stopped;
    cancellation.subscribe([&] { stopped.push_back("early"); });
    const std::size_t gone = cancellation.subscribe([&] { stopped.push_back("unsubscribed"); });
    cancellation.unsubscribe(gone);
    cancellation.cancel();
    // A second cancel must not call the subscribers again.
    cancellation.cancel();
    EXPECT_EQ(stopped, std::vector<std::string>{"early"});
    // After a cancel, subscribe itself calls the callback, so a late subscriber does not miss the
    // stop.
    cancellation.subscribe([&] { stopped.push_back("late"); });
    EXPECT_EQ(stopped, (std::vector<std::string>{"early", "late"}));
}

TEST(RunCancellation, BelongsToTheThreadOfItsScope) {
    const auto outer = std::make_shared<RunCancellation>();
    const auto inner = std::make_shared<RunCancellation>();
    EXPECT_EQ(current_run_cancellation(), nullptr);
    {
        const RunCancellationScope first(outer);
        {
            const RunCancellationScope second(inner);
            EXPECT_EQ(current_run_cancellation(), inner.get());
        }
        // The end of the inner scope brings the outer cancellation back; it does not clear the
        // thread's current one.
        EXPECT_EQ(current_run_cancellation(), outer.get());
    }
    EXPECT_EQ(current_run_cancellation(), nullptr);
}

// The work of a run stops at its next step once the run is cancelled, on the threads it handed
// work to as well; a thread outside any run never stops.
TEST(RunCancellation, StopsTheRunsStepsOnEveryThreadItHandsWorkTo) {
    EXPECT_NO_THROW(stop_if_run_cancelled());
    const auto cancellation = std::make_shared<RunCancellation>();
    const RunCancellationScope scope(cancellation);
    EXPECT_NO_THROW(stop_if_run_cancelled());
    bool stopped_elsewhere = false;
    std::function<void()> step = within_this_run([&] {
        try {
            stop_if_run_cancelled();
        } catch (const RunCancelled&) {
            stopped_elsewhere = true;
        }
    });
    // The thread gets a copy of step, so the same function can run again after the cancel. The
    // join orders the write to the plain bool before the read.
    std::thread(step).join();
    EXPECT_FALSE(stopped_elsewhere);
    cancellation->cancel();
    EXPECT_THROW(stop_if_run_cancelled(), RunCancelled);
    std::thread(step).join();
    EXPECT_TRUE(stopped_elsewhere);
    // A bare thread does not take over the scope of the thread that starts it, so this one sees no
    // run.
    std::thread([] { EXPECT_NO_THROW(stop_if_run_cancelled()); }).join();
}

// A pool's helper may start only after the run that handed it work has ended.
TEST(RunCancellation, WorkHandedOnKeepsItsRunsCancellationPastTheRunsEnd) {
    std::function<void()> late;
    {
        const auto cancellation = std::make_shared<RunCancellation>();
        const RunCancellationScope scope(cancellation);
        // When this runs, the scope and the local shared_ptr are both gone, so the wrapped
        // function has to keep the cancellation alive itself.
        late = within_this_run([] { EXPECT_THROW(stop_if_run_cancelled(), RunCancelled); });
        cancellation->cancel();
    }
    std::thread(late).join();
}

TEST(RunCancellation, ASubscriptionStopsOnlyWhileItLives) {
    // The first subscription has no run to attach to and the second ends before the cancel, so
    // only live adds to the count.
    int stops = 0;
    { const RunStopSubscription outside_any_run([&] { ++stops; }); }
    const auto cancellation = std::make_shared<RunCancellation>();
    const RunCancellationScope scope(cancellation);
    { const RunStopSubscription gone([&] { ++stops; }); }
    const RunStopSubscription live([&] { ++stops; });
    EXPECT_FALSE(live.cancelled());
    cancellation->cancel();
    EXPECT_EQ(stops, 1);
    EXPECT_TRUE(live.cancelled());
}

}  // namespace
}  // namespace plumewise::foundation::process
