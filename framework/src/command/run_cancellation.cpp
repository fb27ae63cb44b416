/*
 * Runs the subscribed stop functions when a run is cancelled, and lets code on the same thread
 * find the current cancellation through a thread-local pointer set by RunCancellationScope.
 */
#include "plumewise/framework/command/run_cancellation.hpp"

#include <utility>

namespace plumewise::framework::command {

namespace {

thread_local RunCancellation* t_current = nullptr;

}  // namespace

// The stops run under the lock, so that one unsubscribed is never run after unsubscribe returns.
void RunCancellation::cancel() {
    const std::lock_guard lock(mutex_);
    // A second cancel does nothing, so the stops are not run again.
    if (cancelled_) return;
    cancelled_ = true;
    for (auto& [id, stop] : stops_) stop();
}

std::size_t RunCancellation::subscribe(std::function<void()> stop) {
    const std::lock_guard lock(mutex_);
    // A late subscriber is stopped at once, yet still gets an id to unsubscribe with.
    if (cancelled_) stop();
    const std::size_t id = next_id_++;
    stops_.emplace(id, std::move(stop));
    return id;
}

void RunCancellation::unsubscribe(std::size_t id) {
    const std::lock_guard lock(mutex_);
    stops_.erase(id);
}

RunCancellation* current_run_cancellation() { return t_current; }

// Scopes nest by remembering the previous pointer, so they must end in reverse order on the thread
// that opened them.
RunCancellationScope::RunCancellationScope(RunCancellation* cancellation) : previous_(std::exchange(t_current, cancellation)) {}

RunCancellationScope::~RunCancellationScope() { t_current = previous_; }

}  // namespace plumewise::framework::command
