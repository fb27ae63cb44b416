#pragma once

// The index of a backup folder: what each backup in it is and where it goes back to, so that the
// next writer can put an interrupted change's backups back without the journal that made them.

#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "plumewise/core/project_state/file_rollback.hpp"

namespace plumewise::core::project_state {

/// The index's name in a backup folder. A bundle change's snapshot map has the same name and is
/// read by the same reader.
inline constexpr std::string_view kRecoveryIndexFileName = "recovery-map.json";
/// The index's name once a restore has begun: from then on a missing backup was put back already.
inline constexpr std::string_view kRestoringIndexFileName = "recovery-map.restoring.json";

struct RecoveryIndex {
    std::vector<JournalEntry> entries;
    bool restore_begun = false;  ///< an earlier restore was cut short
};

/// Writes the index of `entries`, whose backups stand in `folder`: a JSON array of objects with
/// "kind" ("absent", "directory", "file" or "link"), "destination", "backup" (relative to the
/// folder, or null), and "mode" for a file or "target" and "directory_link" for a link. Throws
/// ServiceError Io.
void write_recovery_index(const std::filesystem::path& folder, std::span<const JournalEntry> entries);

/// The entries of the index in `folder`, backups as full paths; none when the folder holds no
/// index. A snapshot map's "skill" reads as a folder, and a null backup as nothing having stood
/// there. Throws ServiceError Validation for an index that does not read or names a backup outside
/// the folder.
std::optional<RecoveryIndex> read_recovery_index(const std::filesystem::path& folder);

/// Renames the index of `folder` to its restoring name (no new space needed); nothing when it has
/// that name already. Throws ServiceError Io.
void mark_restore_begun(const std::filesystem::path& folder);

}  // namespace plumewise::core::project_state
