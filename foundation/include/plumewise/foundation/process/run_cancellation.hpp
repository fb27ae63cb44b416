#pragma once

// A run that its caller may give up while it runs (a tool call its client cancels). The run's
// work looks at it between its steps and ends as a failure does, so that a change in progress is
// put back; what waits on something outside (a transfer, an agent in a job group of its own)
// subscribes a stop that wakes or ends it.

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace plumewise::foundation::process {

class RunCancellation {
public:
    /// Runs every stop subscribed, once; later subscriptions run theirs at once.
    void cancel();
    bool cancelled() const;

    /// Subscribes `stop` until `unsubscribe` of the id returned; runs it at once after cancel().
    std::size_t subscribe(std::function<void()> stop);
    /// Once it returns, the stop of `id` runs no more.
    void unsubscribe(std::size_t id);

private:
    mutable std::mutex mutex_;
    bool cancelled_ = false;
    std::size_t next_id_ = 0;
    std::map<std::size_t, std::function<void()>> stops_;
};

/// What a cancelled run's work throws at its next step.
class RunCancelled : public std::runtime_error {
public:
    RunCancelled() : std::runtime_error("the run was cancelled by its caller") {}
};

/// The cancellation of the run this thread does for its caller; null when nobody can cancel it.
RunCancellation* current_run_cancellation();

/// Throws RunCancelled when this thread's run was cancelled: called where the work may stop
/// without leaving anything half done.
void stop_if_run_cancelled();

/// Makes `cancellation` this thread's while it lives.
class RunCancellationScope {
public:
    explicit RunCancellationScope(std::shared_ptr<RunCancellation> cancellation);
    ~RunCancellationScope();
    RunCancellationScope(const RunCancellationScope&) = delete;
    RunCancellationScope& operator=(const RunCancellationScope&) = delete;

private:
    std::shared_ptr<RunCancellation> previous_;
};

/// `task` to run on another thread as part of this thread's run: it sees the same cancellation,
/// which it keeps alive, also when it starts after the run has ended.
std::function<void()> within_this_run(std::function<void()> task);

/// Subscribes a stop for as long as it lives, on this thread's cancellation when there is one.
class RunStopSubscription {
public:
    explicit RunStopSubscription(std::function<void()> stop);
    ~RunStopSubscription();
    RunStopSubscription(const RunStopSubscription&) = delete;
    RunStopSubscription& operator=(const RunStopSubscription&) = delete;

    /// Whether the run was cancelled (false when nobody can cancel it).
    bool cancelled() const { return cancellation_ != nullptr && cancellation_->cancelled(); }

private:
    RunCancellation* cancellation_;
    std::size_t id_ = 0;
};

}  // namespace plumewise::foundation::process
