/*
 * Lets a run be killed from another thread, either on request or when a timeout expires. The
 * handle holds the current kill function under a mutex, and a detached watchdog thread calls it
 * unless the WatchdogStop is destroyed first.
 */
#include "plumewise/agents/sdk/runner/cancel_handle.hpp"

#include <condition_variable>
#include <thread>

namespace plumewise::agents::sdk::runner {

void CancelHandle::register_child(std::shared_ptr<foundation::process::StreamingChild> child) {
    if (!child) return register_kill(nullptr);
    register_kill([child = std::move(child)] { child->kill(); });
}

void CancelHandle::register_kill(std::function<void()> kill) {
    std::lock_guard lock(mutex_);
    kill_ = std::move(kill);
    // Checked after storing: a time-out that fired between the spawn and now still kills.
    if (timed_out_.load() && kill_) kill_();
}

// The kill function is called with the mutex held, so once this returns the removed function is
// neither running nor about to be called through this handle.
void CancelHandle::remove() {
    std::lock_guard lock(mutex_);
    kill_ = nullptr;
}

void CancelHandle::kill() {
    std::lock_guard lock(mutex_);
    if (kill_) kill_();
}

// Only the first caller gets true, which keeps a timeout from being claimed twice.
bool CancelHandle::mark_timed_out() {
    bool expected = false;
    return timed_out_.compare_exchange_strong(expected, true);
}

struct WatchdogStop::State {
    std::mutex mutex;
    std::condition_variable stopped_signal;
    bool stopped = false;
};

// Wakes the watchdog without waiting for it to end; the shared State outlives this object for as
// long as the thread needs it.
WatchdogStop::~WatchdogStop() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->stopped = true;
    state_->stopped_signal.notify_all();
}

WatchdogStop start_timeout_watchdog(std::shared_ptr<CancelHandle> handle, std::chrono::milliseconds timeout) {
    auto state = std::make_shared<WatchdogStop::State>();
    std::thread([state, handle = std::move(handle), timeout] {
        {
            std::unique_lock lock(state->mutex);
            if (state->stopped_signal.wait_for(lock, timeout, [&] { return state->stopped; })) return;
        }
        if (handle->mark_timed_out()) handle->kill();
    }).detach();
    return WatchdogStop(state);
}

}  // namespace plumewise::agents::sdk::runner
