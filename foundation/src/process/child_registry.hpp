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

/// Kills every waited child, with the process group it leads, and returns once each has ended
/// (left for its owner to reap): for a program that ends on a signal while they still run. No
/// child starts after it.
void end_waited_children();
/// Under the lock: whether end_waited_children was called.
bool children_ended();
/// Never returns once end_waited_children was called: the owner of a child it ended must not go
/// on as if the child had failed (report it, retry it) while the program ends on the signal.
void stop_if_children_ended();

}  // namespace plumewise::foundation::process
