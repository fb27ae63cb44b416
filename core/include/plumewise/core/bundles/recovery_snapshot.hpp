#pragma once

// The backup a bundle change takes before it touches skill folders or project files, and puts
// back when the change fails. The snapshot folder lies in the project's recovery folder (same
// volume, kept across reboots) and the held lease's markers name it, so that after a crash the
// person who finds the markers finds the backups too. Its `recovery-map.json` says what each
// backup is; nothing reads it back.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "plumewise/core/project_state/file_rollback.hpp"
#include "plumewise/core/project_state/managed_paths.hpp"
#include "plumewise/core/project_state/writer_lease.hpp"

namespace plumewise::core::bundles {

struct SkillRecoveryRecord {
    project_state::SkillInstallPath install_path;
    std::optional<std::filesystem::path> backup;  ///< none: the skill had no folder
};

struct FileRecoveryRecord {
    std::filesystem::path path;
    std::optional<std::filesystem::path> backup;  ///< none: the file did not exist
};

struct BundleRecoverySnapshot {
    std::filesystem::path folder;
    std::vector<SkillRecoveryRecord> skills;
    std::vector<FileRecoveryRecord> files;
};

/// Backs up the folders of `skill_ids` in `skills_dir` (below "skills/{id}") and `files` (below
/// "files/{position}") in a new ".tmp" folder inside `recovery_parent` (created when missing),
/// writes its `recovery-map.json` and names the folder in `lease`'s markers. Throws ServiceError:
/// the install path's, the copy's (a link inside a skill folder is refused), Io, Custom "Failed to
/// record bundle backup: ..." or "Failed to serialize bundle recovery map: ..."; a failed snapshot
/// leaves no folder behind.
BundleRecoverySnapshot write_bundle_recovery_map(const std::filesystem::path& skills_dir,
                                                 std::span<const std::string> skill_ids,
                                                 std::span<const std::filesystem::path> files,
                                                 const std::filesystem::path& recovery_parent,
                                                 project_state::WriterLease& lease);

/// Puts every skill folder and file back as the snapshot found it (what did not exist is removed)
/// and deletes the snapshot folder. Throws RestoreError at the first failure, displayed as
/// "{error}; recovery inputs retained at {folder}", with the folder kept.
void restore_bundle_recovery(const BundleRecoverySnapshot& snapshot);

/// Deletes the snapshot folder after a successful change; a failure to delete is ignored.
void discard_bundle_recovery(const BundleRecoverySnapshot& snapshot) noexcept;

}  // namespace plumewise::core::bundles
