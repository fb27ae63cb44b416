#pragma once

// The children this program waits for itself. A process job's end reaps the other ended children
// that reach it as their subreaper (processes that outlived their parent), and must never take
// the exit status of a child whose owner is about to wait for it.

#include <sys/types.h>

#include <mutex>

namespace plumewise::foundation::process {

/// Held while a child is started and registered, and while orphans are reaped, so that a child
/// that ends at once is never taken for an orphan.
std::unique_lock<std::mutex> lock_child_registry();

/// Both under the lock.
void register_waited_child(pid_t pid);
bool is_waited_child(pid_t pid);

/// After the owner reaped it.
void forget_waited_child(pid_t pid);

}  // namespace plumewise::foundation::process
