/*
 * Lets one thread cancel a run and have the work under it stop. A scope makes a cancellation
 * current for its thread; code there polls it or subscribes a callback that cancel calls, and
 * within_this_run carries it into tasks run on other threads.
 */
#include "plumewise/foundation/process/run_cancellation.hpp"

#include <utility>

namespace plumewise::foundation::process {

namespace {

thread_local std::shared_ptr<RunCancellation> t_current;

}  // namespace

// The stops run under the lock, so that one unsubscribed is never run after unsubscribe returns.
void RunCancellation::cancel() {
    const std::lock_guard lock(mutex_);
    if (cancelled_) return;
    cancelled_ = true;
    for (auto& [id, stop] : stops_) stop();
}

bool RunCancellation::cancelled() const {
    const std::lock_guard lock(mutex_);
    return cancelled_;
}

std::size_t RunCancellation::subscribe(std::function<void()> stop) {
    const std::lock_guard lock(mutex_);
    // cancel goes through stops_ only once, so a late subscriber is stopped here, on its own
    // thread. It is still stored, which gives unsubscribe a matching id.
    if (cancelled_) stop();
    const std::size_t id = next_id_++;
    stops_.emplace(id, std::move(stop));
    return id;
}

void RunCancellation::unsubscribe(std::size_t id) {
    const std::lock_guard lock(mutex_);
    stops_.erase(id);
}

RunCancellation* current_run_cancellation() { return t_current.get(); }

void stop_if_run_cancelled() {
    if (t_current != nullptr && t_current->cancelled()) throw RunCancelled();
}

RunCancellationScope::RunCancellationScope(std::shared_ptr<RunCancellation> cancellation)
    : previous_(std::exchange(t_current, std::move(cancellation))) {}

RunCancellationScope::~RunCancellationScope() { t_current = std::move(previous_); }

std::function<void()> within_this_run(std::function<void()> task) {
    // t_current is per thread, so the task takes a shared copy, which also keeps the cancellation
    // alive until it runs.
    std::shared_ptr<RunCancellation> cancellation = t_current;
    if (!cancellation) return task;
    return [cancellation, task = std::move(task)] {
        const RunCancellationScope scope(cancellation);
        task();
    };
}

// get() takes no share, so the cancellation must outlive this subscription; without a current run
// nothing is subscribed.
RunStopSubscription::RunStopSubscription(std::function<void()> stop) : cancellation_(t_current.get()) {
    if (cancellation_ != nullptr) id_ = cancellation_->subscribe(std::move(stop));
}

RunStopSubscription::~RunStopSubscription() {
    if (cancellation_ != nullptr) cancellation_->unsubscribe(id_);
}

}  // namespace plumewise::foundation::process
