#pragma once

// Threads for work that blocks (SQLite, large file reads, child processes), kept apart from the
// worker threads so that blocking never starves the concurrent work.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace plumewise::core::runtime {

/// A pool that starts a thread for a task when none is idle, up to `max_threads`; further tasks
/// wait in order. A thread idle for `keep_alive` ends. The destructor runs the queued tasks and
/// waits for every thread.
class BlockingPool {
public:
    BlockingPool(std::size_t max_threads, std::chrono::milliseconds keep_alive);
    BlockingPool(const BlockingPool&) = delete;
    BlockingPool& operator=(const BlockingPool&) = delete;
    ~BlockingPool();

    /// Queues `task`, which must not throw. When the task needs a thread the system will not
    /// give, throws std::system_error and the task is not queued.
    void post(std::function<void()> task);
    /// The threads running now, busy or idle.
    std::size_t thread_count() const;
    /// The threads waiting for a task now, less the tasks already queued for them.
    std::size_t idle_count() const;

private:
    void work();
    void join_retired();

    const std::size_t max_threads_;
    const std::chrono::milliseconds keep_alive_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    std::map<std::thread::id, std::thread> threads_;
    std::vector<std::thread> retired_;
    std::size_t idle_ = 0;
    bool stopping_ = false;
};

}  // namespace plumewise::core::runtime
