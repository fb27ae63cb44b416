#pragma once

// Putting journaled paths back from their backups, shared by a failed change's own undo and by the
// next writer that finds an interrupted change.

#include <span>

#include "plumewise/core/project_state/file_rollback.hpp"

namespace plumewise::core::project_state {

/// Puts every entry back, last first. Backups are renamed into place, not copied, so that a full
/// disk does not stop the undo (a copy only where the backup lies on another volume). The index in
/// `folder` is first marked as restoring (mark_restore_begun), once every backup was found in
/// place. With `restore_begun` (an earlier restore was cut short), an entry whose backup is gone
/// was put back by it and is left as it stands. Throws ServiceError at the first failure; a
/// missing backup fails before anything is changed.
void put_back_entries(std::span<const JournalEntry> entries, const std::filesystem::path& folder, bool restore_begun);

}  // namespace plumewise::core::project_state
