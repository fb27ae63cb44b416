#pragma once

// Naming, in the recovery markers of a held lease, the folder whose backups undo the change in
// progress: after a crash the person who finds the markers also finds the backups.

#include <filesystem>

#include "plumewise/core/project_state/writer_lease.hpp"

namespace plumewise::core {

/// Rewrites each marker of `lease` (owned or lent) atomically as its three fixed lines followed by
/// "recovery = {folder}"; a line of an earlier note is replaced. Throws ServiceError Io.
void note_recovery_folder(const WriterLease& lease, const std::filesystem::path& folder);

}  // namespace plumewise::core
