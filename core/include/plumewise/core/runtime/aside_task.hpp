#pragma once

// One step of a command run on the blocking pool while the calling thread goes on with another
// that does not depend on it (parsing a large file while folders are digested).

#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <utility>

#include "plumewise/core/runtime/process_runtime.hpp"

namespace plumewise::core::runtime {

/// Starts `work` at once, on a blocking-pool thread or, when none can start, on the calling
/// thread before the constructor returns. take() gives what the work returned or throws what it
/// threw. The destructor waits for work never taken, since the work may use what the caller owns.
template <class T>
class AsideTask {
public:
    explicit AsideTask(std::function<T()> work) {
        auto task = std::make_shared<std::packaged_task<T()>>(std::move(work));
        result_ = task->get_future();
        try {
            post_blocking([task] { (*task)(); });
        } catch (const std::exception&) {
            (*task)();
        }
    }
    AsideTask(const AsideTask&) = delete;
    AsideTask& operator=(const AsideTask&) = delete;
    ~AsideTask() {
        if (result_.valid()) result_.wait();
    }

    /// Waits for the work; call once.
    T take() { return result_.get(); }

private:
    std::future<T> result_;
};

}  // namespace plumewise::core::runtime
