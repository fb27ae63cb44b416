#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace plumewise::core::runtime {

/// A read-write lock that admits waiters in arrival order: readers that queue one after another
/// share it, and a waiting writer is never overtaken by readers that arrive after it (which
/// std::shared_mutex does not promise). Meets SharedMutex, so std::unique_lock and
/// std::shared_lock work with it.
class FairSharedMutex {
public:
    void lock();
    bool try_lock();
    void unlock();

    void lock_shared();
    bool try_lock_shared();
    void unlock_shared();

    /// Threads queued for the lock and not yet admitted.
    std::size_t waiting() const;

private:
    // Takes a ticket and waits until it is served and the lock is free for this kind of holder.
    void wait_for_turn(std::unique_lock<std::mutex>& guard, bool exclusive);
    bool free_for(bool exclusive) const { return !writer_ && (!exclusive || readers_ == 0); }

    mutable std::mutex mutex_;
    std::condition_variable turn_;
    std::uint64_t next_ticket_ = 0;
    std::uint64_t now_serving_ = 0;
    std::size_t readers_ = 0;
    bool writer_ = false;
};

}  // namespace plumewise::core::runtime
