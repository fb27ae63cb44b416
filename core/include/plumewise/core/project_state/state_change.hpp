#pragma once

#include "plumewise/core/project_state/file_rollback.hpp"
#include "plumewise/core/project_state/writer_lease.hpp"

namespace plumewise::core::project_state {

/// Undoes a change to managed state that failed under `hold`: restores `journal`, then releases
/// the lease when this hold owns it (a release failure is thrown instead).
///
/// When the restore fails, the lease is marked as needing recovery before the RestoreError is
/// thrown, so that no holder, this one or the owner of a borrowed lease, can release it: its
/// recovery markers stay, and the journal's backups with them, until a person has looked.
void undo_failed_change(FileRollback journal, LeaseHold hold);

}  // namespace plumewise::core::project_state
