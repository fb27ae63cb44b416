#pragma once

// What skills.lock looks like once some roots are dropped or replaced: the entries that only those
// roots needed go, and the ownership fields of the rest are recomputed.

#include <string>
#include <vector>

#include "plumewise/core/lock/project_lock.hpp"

namespace plumewise::core::resolution {

struct AffectedLockEntries {
    /// The lock without the orphaned entries, with required_by, parent_skill and depth recomputed
    /// and the dropped ids gone from covered_roots.
    lock::ProjectLock lock;
    /// The ids of the removed entries, in lock order.
    std::vector<std::string> removed;
};

/// Removes the entries that the dropped ids reach and no remaining covered root reaches. Reads and
/// writes nothing on disk.
AffectedLockEntries collect_affected_lock_entries(lock::ProjectLock lock, const std::vector<std::string>& dropped);

/// Recomputes every entry's required_by, parent_skill and depth from the lock's dependency lists
/// and covered roots, removing nothing.
void refresh_lock_graph(lock::ProjectLock& lock);

}  // namespace plumewise::core::resolution
