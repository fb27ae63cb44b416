#pragma once

#include <cstddef>
#include <functional>

namespace plumewise::core::runtime {

/// Starts the process's worker pool, one thread per processor the process may use, for work that
/// runs concurrently. The first task posted starts it, so that a command that posts none starts no
/// thread; a second call changes nothing. Fewer threads start when the system gives no more;
/// throws std::system_error when it gives none.
void start_process_runtime();

/// The number of worker threads; zero before the runtime started.
std::size_t runtime_worker_count();

/// Runs `task` on a worker thread, starting the runtime first if need be. The task must not throw.
void post_to_runtime(std::function<void()> task);

/// At most this many threads run blocking work at once.
inline constexpr std::size_t kBlockingThreadLimit = 512;

/// Runs `task`, which may block, on the blocking pool (see blocking_pool.hpp). The task must not
/// throw. Starts the blocking pool first if need be, but not the worker pool.
void post_blocking(std::function<void()> task);

/// The blocking pool's threads waiting for a task now (BlockingPool::idle_count).
std::size_t idle_blocking_threads();

}  // namespace plumewise::core::runtime
