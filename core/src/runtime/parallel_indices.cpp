#include "plumewise/core/runtime/parallel_indices.hpp"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

#include "plumewise/core/runtime/process_runtime.hpp"
#include "plumewise/foundation/platform/usable_processors.hpp"

namespace plumewise::core::runtime {

namespace {

// Shared with the helpers, which may start only after the call has returned: such a late helper
// finds no index left and never touches the task.
struct Indices {
    const std::function<void(std::size_t)>* task = nullptr;
    std::size_t count = 0;
    std::mutex mutex;
    std::condition_variable finished;
    std::size_t next = 0;
    std::size_t done = 0;

    void work() {
        std::unique_lock lock(mutex);
        while (next < count) {
            const std::size_t index = next++;
            lock.unlock();
            (*task)(index);
            lock.lock();
            if (++done == count) finished.notify_all();
        }
    }

    bool indices_left() {
        std::lock_guard lock(mutex);
        return next < count;
    }
};

/// Starts `helpers` helpers that need a new thread one after the other: each starts the next
/// before it takes indices, so that the calling thread pays for one thread start instead of every
/// one, and the starts overlap the work.
void start_new_helpers(const std::shared_ptr<Indices>& indices, std::size_t helpers) {
    if (helpers == 0) return;
    post_blocking([indices, helpers] {
        // A helper that starts when no index is left starts no further one.
        if (indices->indices_left()) {
            try {
                start_new_helpers(indices, helpers - 1);
            } catch (const std::exception&) {
                // The helpers that started share the work.
            }
        }
        indices->work();
    });
}

/// Idle threads are only woken, which costs the calling thread little, so they all join at once
/// rather than each one after the one before it.
void start_helpers(const std::shared_ptr<Indices>& indices, std::size_t helpers) {
    if (helpers == 0) return;
    const std::size_t woken = std::min(helpers, idle_blocking_threads());
    for (std::size_t index = 0; index < woken; ++index) post_blocking([indices] { indices->work(); });
    start_new_helpers(indices, helpers - woken);
}

}  // namespace

std::size_t parallel_helper_count() { return foundation::platform::usable_processor_count() - 1; }

void run_indices_in_parallel(std::size_t count, std::size_t helpers, const std::function<void(std::size_t)>& task) {
    if (count == 0) return;
    const auto indices = std::make_shared<Indices>();
    indices->task = &task;
    indices->count = count;
    try {
        start_helpers(indices, std::min(helpers, count - 1));
    } catch (const std::exception&) {
        // No helper started; the calling thread does it all.
    }
    indices->work();
    std::unique_lock lock(indices->mutex);
    indices->finished.wait(lock, [&] { return indices->done == count; });
}

}  // namespace plumewise::core::runtime
