#include "plumewise/core/runtime/blocking_pool.hpp"

#include <utility>

#include "plumewise/foundation/platform/heap_growth.hpp"

namespace plumewise::core::runtime {

BlockingPool::BlockingPool(std::size_t max_threads, std::chrono::milliseconds keep_alive)
    : max_threads_(max_threads == 0 ? 1 : max_threads), keep_alive_(keep_alive) {}

BlockingPool::~BlockingPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    std::map<std::thread::id, std::thread> running;
    {
        std::lock_guard lock(mutex_);
        running.swap(threads_);
    }
    for (auto& [id, thread] : running) thread.join();
    join_retired();
}

void BlockingPool::post(std::function<void()> task) {
    join_retired();
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    if (idle_ >= tasks_.size() || threads_.size() >= max_threads_) {
        wake_.notify_one();
        return;
    }
    std::thread thread;
    try {
        thread = std::thread([this] { work(); });
    } catch (...) {
        // The caller learns that the task will not run, and does its work some other way.
        tasks_.pop_back();
        throw;
    }
    threads_.emplace(thread.get_id(), std::move(thread));
}

std::size_t BlockingPool::thread_count() const {
    std::lock_guard lock(mutex_);
    return threads_.size();
}

std::size_t BlockingPool::idle_count() const {
    std::lock_guard lock(mutex_);
    return idle_ > tasks_.size() ? idle_ - tasks_.size() : 0;
}

void BlockingPool::work() {
    // The pool's threads do most of a command's parallel work, and allocate for it.
    foundation::platform::advise_thread_heap();
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        const bool woken = wake_.wait_for(lock, keep_alive_, [this] { return stopping_ || !tasks_.empty(); });
        --idle_;
        if (!tasks_.empty()) {
            std::function<void()> task = std::move(tasks_.front());
            tasks_.pop_front();
            lock.unlock();
            task();
            lock.lock();
            continue;
        }
        if (stopping_) return;  // the destructor joins this thread
        if (!woken) break;
    }
    // Idle too long: hand this thread's handle to whoever joins next.
    auto self = threads_.find(std::this_thread::get_id());
    retired_.push_back(std::move(self->second));
    threads_.erase(self);
}

void BlockingPool::join_retired() {
    std::vector<std::thread> retired;
    {
        std::lock_guard lock(mutex_);
        retired.swap(retired_);
    }
    for (std::thread& thread : retired) thread.join();
}

}  // namespace plumewise::core::runtime
