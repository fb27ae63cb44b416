#pragma once

// Running one task per index side by side, for loops whose steps are independent (digesting or
// fetching many folders). The caller keeps each step's outcome by index, so that it reports them
// in input order, as the plain loop would.

#include <cstddef>
#include <functional>

namespace plumewise::core::runtime {

/// One helper per processor this process may use, beyond the calling thread.
std::size_t parallel_helper_count();

/// Calls `task(i)` once for every i below `count` and returns when every call has returned. The
/// calling thread takes part, and up to `helpers` threads of the blocking pool join it; the
/// indices are handed out in increasing order. `task` must not throw. Without helpers (or when
/// none can start) the calling thread runs every index itself.
void run_indices_in_parallel(std::size_t count, std::size_t helpers, const std::function<void(std::size_t)>& task);

}  // namespace plumewise::core::runtime
