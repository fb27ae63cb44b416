/*
 * Lets a thread wait for a call to be cancelled or finished; a cancel that comes after the finish
 * has no effect.
 */
#include "plumewise/framework/mcp/call_cancel.hpp"

namespace plumewise::framework::mcp {

void CallCancel::cancel() {
    {
        const std::lock_guard lock(mutex_);
        if (finished_) return;
        cancelled_ = true;
    }
    changed_.notify_all();
}

bool CallCancel::cancelled() const {
    const std::lock_guard lock(mutex_);
    return cancelled_;
}

void CallCancel::finish() {
    {
        const std::lock_guard lock(mutex_);
        finished_ = true;
    }
    changed_.notify_all();
}

bool CallCancel::wait_cancelled() {
    std::unique_lock lock(mutex_);
    // The condition is tested before sleeping, so a cancel or finish that came earlier is not
    // missed.
    changed_.wait(lock, [this] { return cancelled_ || finished_; });
    return cancelled_;
}

}  // namespace plumewise::framework::mcp
