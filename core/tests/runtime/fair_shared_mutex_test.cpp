/*
 * Tests a shared mutex that admits waiting threads in order of arrival. The tests hold the lock,
 * start other threads, and use waiting() to see that those are queued before they go on. The
 * journal, an atomic counter or a try-lock then shows who was admitted.
 */
#include "plumewise/core/runtime/fair_shared_mutex.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

namespace plumewise::core::runtime {
namespace {

// Waits for a state of the other threads, not for an amount of time.
void wait_until(const std::function<bool()>& condition) {
    while (!condition()) std::this_thread::yield();
}

// An event log that several threads write to; its own mutex keeps the entries whole, and readers
// of the log get a copy.
class Journal {
public:
    void record(std::string entry) {
        std::lock_guard guard(mutex_);
        entries_.push_back(std::move(entry));
    }
    std::vector<std::string> entries() {
        std::lock_guard guard(mutex_);
        return entries_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> entries_;
};

TEST(FairSharedMutex, AWaitingWriterIsNotOvertakenByLaterReaders) {
    FairSharedMutex mutex;
    Journal journal;
    mutex.lock_shared();  // an early reader holds the lock

    std::thread writer([&] {
        std::unique_lock lock(mutex);
        journal.record("writer");
    });
    // The writer must be in the queue before the late reader starts, or there would be nothing to
    // overtake.
    wait_until([&] { return mutex.waiting() == 1; });

    std::atomic<bool> late_reader_admitted{false};
    std::thread late_reader([&] {
        std::shared_lock lock(mutex);
        late_reader_admitted = true;
        journal.record("late reader");
    });
    // Waits for either result, so the test fails with a message instead of hanging when the reader
    // gets in early.
    wait_until([&] { return mutex.waiting() == 2 || late_reader_admitted; });
    EXPECT_FALSE(late_reader_admitted) << "a reader that came after a waiting writer went first";
    EXPECT_FALSE(mutex.try_lock_shared()) << "try_lock_shared jumped the queue";

    mutex.unlock_shared();
    writer.join();
    late_reader.join();
    EXPECT_EQ(journal.entries(), (std::vector<std::string>{"writer", "late reader"}));
    EXPECT_EQ(mutex.waiting(), 0u);
}

TEST(FairSharedMutex, ReadersShareAndExcludeWriters) {
    FairSharedMutex mutex;
    mutex.lock_shared();
    // The tries run on a second thread because this one already holds the lock, and a
    // standard-style mutex must not be locked again by its owner.
    std::thread([&] {
        EXPECT_TRUE(mutex.try_lock_shared());
        EXPECT_FALSE(mutex.try_lock());
        mutex.unlock_shared();
    }).join();
    mutex.unlock_shared();
    EXPECT_TRUE(mutex.try_lock());
    EXPECT_FALSE(mutex.try_lock_shared());
    mutex.unlock();
}

TEST(FairSharedMutex, ReadersQueuedBehindAWriterAreAdmittedTogether) {
    FairSharedMutex mutex;
    mutex.lock();
    std::atomic<int> inside{0};
    auto reader = [&] {
        std::shared_lock lock(mutex);
        ++inside;
        wait_until([&] { return inside == 2; });  // both hold the lock at once, or this never ends
    };
    std::thread first(reader);
    std::thread second(reader);
    // Both readers are queued before the writer lets go, so one release has to admit the two of
    // them.
    wait_until([&] { return mutex.waiting() == 2; });
    mutex.unlock();
    first.join();
    second.join();
    EXPECT_EQ(inside, 2);
}

}  // namespace
}  // namespace plumewise::core::runtime
