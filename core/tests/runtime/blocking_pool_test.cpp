/*
 * Exercises the pool that runs blocking tasks on threads started on demand, and the process-wide
 * way to post such work. Promises and latches hold tasks at known points, so the thread and idle
 * counts can be read while the pool's state is fixed. Waits on a count have a ten-second deadline,
 * so a fault fails the test instead of hanging it.
 */
#include "plumewise/core/runtime/blocking_pool.hpp"

#include <atomic>
#include <chrono>
#include <future>
#include <latch>

#include <gtest/gtest.h>

#include "plumewise/core/runtime/process_runtime.hpp"

namespace plumewise::core::runtime {
namespace {

using namespace std::chrono_literals;

TEST(BlockingPool, RunsEveryTaskWithAtMostItsThreadLimit) {
    std::atomic<int> running = 0;
    std::atomic<int> most = 0;
    std::atomic<int> done = 0;
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    {
        BlockingPool pool(2, 10s);
        for (int i = 0; i < 5; ++i) {
            pool.post([&] {
                const int now = ++running;
                int seen = most.load();
                // Raises the recorded maximum without losing a higher one. A failed exchange
                // reloads seen, and the loop ends once another thread has stored a value at least
                // as high.
                while (now > seen && !most.compare_exchange_weak(seen, now)) {
                }
                released.wait();
                --running;
                ++done;
            });
        }
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (running < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        EXPECT_EQ(pool.thread_count(), 2U) << "two tasks block; the other three wait";
        // The blocked tasks must be released before the block ends, or the destructor would wait
        // for them for good.
        release.set_value();
    }  // the destructor runs what is queued
    EXPECT_EQ(done, 5);
    EXPECT_EQ(most, 2);
}

TEST(BlockingPool, IdleThreadsEndAndNewWorkStartsAnother) {
    // With an idle limit of one millisecond the thread soon ends, and the count can fall to zero.
    BlockingPool pool(4, 1ms);
    std::latch first(1);
    pool.post([&] { first.count_down(); });
    first.wait();
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (pool.thread_count() != 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    EXPECT_EQ(pool.thread_count(), 0U);

    std::latch second(1);
    pool.post([&] { second.count_down(); });
    second.wait();
}

// Idle threads count less the tasks already queued for them, so that a caller waking that many
// starts no thread: the count is the same whether the woken threads have taken their tasks yet.
TEST(BlockingPool, IdleThreadsCountLessTheTasksQueuedForThem) {
    std::latch started(3);
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    std::promise<void> hold;
    const std::shared_future<void> held = hold.get_future().share();
    BlockingPool pool(8, 10s);  // joined before what its tasks use is gone
    EXPECT_EQ(pool.idle_count(), 0U);
    for (int i = 0; i < 3; ++i) {
        pool.post([&] {
            started.count_down();
            released.wait();
        });
    }
    // Once the latch opens, three tasks hold three threads, so none is idle.
    started.wait();
    EXPECT_EQ(pool.idle_count(), 0U);
    release.set_value();
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (pool.idle_count() != 3 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    ASSERT_EQ(pool.idle_count(), 3U);

    // Two tasks go to three idle threads: 3 - 2 = 1 is left at once, and the thread count stays 3.
    for (int i = 0; i < 2; ++i) pool.post([&] { held.wait(); });
    EXPECT_EQ(pool.idle_count(), 1U);
    EXPECT_EQ(pool.thread_count(), 3U);
    // Lets the two tasks finish, since the pool is destroyed first and joins its threads.
    hold.set_value();
}

TEST(ProcessRuntime, BlockingWorkRunsBesideTheWorkers) {
    start_process_runtime();
    std::promise<int> answer;
    post_blocking([&] { answer.set_value(42); });
    EXPECT_EQ(answer.get_future().get(), 42);
}

}  // namespace
}  // namespace plumewise::core::runtime
