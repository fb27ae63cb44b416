#pragma once

// A command run that its caller may give up while it runs (a tool call its client cancels). What
// the run started and cannot end by itself (agents in job groups of their own) subscribes a stop,
// and is stopped once the caller cancels.

#include <cstddef>
#include <functional>
#include <map>
#include <mutex>

namespace plumewise::framework::command {

class RunCancellation {
public:
    /// Runs every stop subscribed, once; later subscriptions run theirs at once.
    void cancel();

    /// Subscribes `stop` until `unsubscribe` of the id returned; runs it at once after cancel().
    std::size_t subscribe(std::function<void()> stop);
    /// Once it returns, the stop of `id` runs no more.
    void unsubscribe(std::size_t id);

private:
    std::mutex mutex_;
    bool cancelled_ = false;
    std::size_t next_id_ = 0;
    std::map<std::size_t, std::function<void()>> stops_;
};

/// The cancellation of the run this thread does for its caller; null when nobody can cancel it.
RunCancellation* current_run_cancellation();

/// Makes `cancellation` this thread's while it lives.
class RunCancellationScope {
public:
    explicit RunCancellationScope(RunCancellation* cancellation);
    ~RunCancellationScope();
    RunCancellationScope(const RunCancellationScope&) = delete;
    RunCancellationScope& operator=(const RunCancellationScope&) = delete;

private:
    RunCancellation* previous_;
};

}  // namespace plumewise::framework::command
