/*
 * Checks a run-once guard, first for retrying after an exception and then with eight threads
 * calling it together.
 */
#include "plumewise/foundation/platform/once.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace plumewise::foundation::platform {
namespace {

TEST(Once, AStepThatThrowsIsTriedAgainAndAStepThatReturnsIsNot) {
    Once once;
    int tries = 0;
    EXPECT_THROW(once.call([&] {
        ++tries;
        throw std::runtime_error("not yet");
    }),
                 std::runtime_error);
    once.call([&] { ++tries; });
    once.call([&] { ++tries; });
    // The throwing try and the first one that returns make two; the third call is skipped.
    EXPECT_EQ(tries, 2);
}

TEST(Once, ThreadsThatCallTogetherRunTheStepOnceAndAllSeeItDone) {
    Once once;
    std::atomic<int> runs{0};
    std::atomic<int> saw_done{0};
    // Deliberately not atomic: each thread reads it after call() returns, so the guard itself must
    // make the write visible, also to threads that did not run the step.
    int value = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            once.call([&] {
                value = 42;
                ++runs;
            });
            if (value == 42) ++saw_done;
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(saw_done.load(), 8);
}

}  // namespace
}  // namespace plumewise::foundation::platform
