#pragma once

// The per-run handle through which a time-out kills the agent child, whichever comes first:
// the child's registration or the time-out.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

#include "plumewise/foundation/process/streaming_child.hpp"

namespace plumewise::agents::sdk::runner {

class CancelHandle {
public:
    /// Keeps `child` for kills, releasing any child kept before; kills it at once when the run
    /// has already timed out.
    void register_child(std::shared_ptr<foundation::process::StreamingChild> child);
    /// The same for any child that `kill` ends with its group.
    void register_kill(std::function<void()> kill);
    /// Forgets the child, so that a late time-out kills nothing.
    void remove();
    /// Kills the kept child's process group, if any; failures are ignored.
    void kill();
    /// Sets the timed-out flag; true only for the one call that set it.
    bool mark_timed_out();
    bool timed_out() const { return timed_out_.load(); }

private:
    std::mutex mutex_;
    std::function<void()> kill_;
    std::atomic<bool> timed_out_{false};
};

/// A running time-out watchdog; going away stops it without action.
class WatchdogStop {
public:
    struct State;
    explicit WatchdogStop(std::shared_ptr<State> state) : state_(std::move(state)) {}
    ~WatchdogStop();
    WatchdogStop(WatchdogStop&&) = default;
    WatchdogStop& operator=(WatchdogStop&&) = delete;

private:
    std::shared_ptr<State> state_;
};

/// Starts a detached thread that, unless stopped first, marks `handle` timed out after `timeout`
/// and kills its child once.
WatchdogStop start_timeout_watchdog(std::shared_ptr<CancelHandle> handle, std::chrono::milliseconds timeout);

}  // namespace plumewise::agents::sdk::runner
