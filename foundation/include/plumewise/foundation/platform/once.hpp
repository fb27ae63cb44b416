#pragma once

#include <atomic>
#include <mutex>
#include <utility>

namespace plumewise::foundation::platform {

/// Runs a step once per object, as std::call_once does, from any thread: the first caller runs it
/// while the others wait, and a step that throws counts as not run, so the next caller tries again.
/// Use it instead of std::call_once, which runs its step inside the C library's pthread_once: an
/// exception unwinding through that frame aborts a program whose C++ runtime is linked in
/// statically, as the release build's is.
class Once {
public:
    template <typename Step>
    void call(Step&& step) {
        if (done_.load(std::memory_order_acquire)) return;
        const std::lock_guard lock(mutex_);
        if (done_.load(std::memory_order_relaxed)) return;
        std::forward<Step>(step)();
        done_.store(true, std::memory_order_release);
    }

private:
    std::mutex mutex_;
    std::atomic<bool> done_{false};
};

}  // namespace plumewise::foundation::platform
