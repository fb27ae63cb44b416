/*
 * A reader-writer lock that admits blocking callers in arrival order: each draws a ticket and
 * sleeps until that ticket is served and the lock is free for its mode. A waiting writer therefore
 * holds back the readers behind it. The try calls draw no ticket and fail while anyone waits.
 */
#include "plumewise/core/runtime/fair_shared_mutex.hpp"

namespace plumewise::core::runtime {

void FairSharedMutex::wait_for_turn(std::unique_lock<std::mutex>& guard, bool exclusive) {
    std::uint64_t ticket = next_ticket_++;
    turn_.wait(guard, [&] { return now_serving_ == ticket && free_for(exclusive); });
    ++now_serving_;
}

void FairSharedMutex::lock() {
    std::unique_lock guard(mutex_);
    wait_for_turn(guard, true);
    writer_ = true;
}

bool FairSharedMutex::try_lock() {
    std::lock_guard guard(mutex_);
    if (now_serving_ != next_ticket_ || !free_for(true)) return false;
    writer_ = true;
    return true;
}

void FairSharedMutex::unlock() {
    {
        std::lock_guard guard(mutex_);
        writer_ = false;
    }
    // Everyone is woken because only the holder of the ticket now served can go on, and a single
    // wake-up might reach another waiter.
    turn_.notify_all();
}

void FairSharedMutex::lock_shared() {
    {
        std::unique_lock guard(mutex_);
        wait_for_turn(guard, false);
        ++readers_;
    }
    // The next in line may be a reader that can share the lock now.
    turn_.notify_all();
}

bool FairSharedMutex::try_lock_shared() {
    std::lock_guard guard(mutex_);
    if (now_serving_ != next_ticket_ || !free_for(false)) return false;
    ++readers_;
    return true;
}

void FairSharedMutex::unlock_shared() {
    bool last = false;
    {
        std::lock_guard guard(mutex_);
        last = --readers_ == 0;
    }
    if (last) turn_.notify_all();
}

std::size_t FairSharedMutex::waiting() const {
    std::lock_guard guard(mutex_);
    return static_cast<std::size_t>(next_ticket_ - now_serving_);
}

}  // namespace plumewise::core::runtime
