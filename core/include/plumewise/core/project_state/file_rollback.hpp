#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/project_state/writer_lease.hpp"

namespace plumewise::core::project_state {

/// What stood at a journaled path before the change.
struct PriorState {
    enum class Kind { Absent, Directory, Symlink, File };

    Kind kind = Kind::Absent;
    std::filesystem::path backup;       ///< Directory, File: the copy in the backup folder
    std::filesystem::path link_target;  ///< Symlink: the target as the link records it
    bool directory_link = false;        ///< Symlink: the link points at a folder
    std::filesystem::perms mode = std::filesystem::perms::none;  ///< File: its permission bits
};

struct JournalEntry {
    std::filesystem::path path;
    PriorState prior;
};

/// A restore that stopped half-way. Its backups are kept so that a person can finish by hand.
class RestoreError : public std::runtime_error {
public:
    RestoreError(ServiceError error, std::filesystem::path backup_dir);

    const ServiceError& error() const { return error_; }
    const std::filesystem::path& backup_dir() const { return backup_dir_; }

private:
    ServiceError error_;
    std::filesystem::path backup_dir_;
};

/// The journal of a change to project state: what stood at each path the change may touch, with
/// a private backup copy, so that a failed change can be undone.
///
/// The backups stand in a fresh owner-only folder of the project's recovery folder
/// (project_recovery_folder), which a reboot does not empty, with an index of what each is
/// (recovery_index.hpp). They are deleted, with the recovery folder when nothing else is left in
/// it, when the journal is restored or dropped after a successful change, always after the
/// lease's markers stopped naming them.
/// They are kept when a restore fails, and when the journal is dropped while an exception is
/// propagating (a failed change that was never restored): the recovery markers that then stay
/// must not point at a state whose backups are gone.
class FileRollback {
public:
    /// Records the project's manifest, lock, bundle history and bundle artifacts, `extra_path`,
    /// and the folders of `skill_ids` in `skills_dir`, with each file's mode. With the change's
    /// `lease`, its markers are written, naming the backup folder, once the backups and their
    /// index are complete. Throws
    /// ServiceError; a link inside a skill folder is refused, and nothing of the backup remains
    /// after a failure.
    static FileRollback capture(const std::filesystem::path& project_root, const std::filesystem::path& skills_dir,
                                std::span<const std::string> skill_ids,
                                const std::optional<std::filesystem::path>& extra_path = std::nullopt,
                                WriterLease* lease = nullptr);

    /// Puts every path back as it was, last path first, by renaming the backups into place (no
    /// new space needed), files with their recorded mode (a file or link standing where a file
    /// stood is replaced atomically, not removed first), and consumes the journal. Throws
    /// RestoreError at the first failure; the paths before it in the journal are then left as
    /// they are.
    void restore_all() &&;

    /// Whether this journal, still holding its backups, records every path that a capture of
    /// `skill_ids` (without an extra path) would: a change it covers needs no journal of its own.
    /// Throws ServiceError for an invalid id, as capture does.
    bool covers(const std::filesystem::path& project_root, const std::filesystem::path& skills_dir,
                std::span<const std::string> skill_ids) const;

    /// The journaled paths in path order, without repeats.
    const std::vector<JournalEntry>& entries() const { return entries_; }
    const std::filesystem::path& backup_dir() const { return backup_dir_; }

    FileRollback(FileRollback&& other) noexcept;
    FileRollback& operator=(FileRollback&& other) noexcept;
    FileRollback(const FileRollback&) = delete;
    FileRollback& operator=(const FileRollback&) = delete;
    ~FileRollback();

private:
    explicit FileRollback(std::filesystem::path backup_dir);
    /// Backs up what stands at `path`, whose own type is `type` (none: nothing).
    PriorState back_up(const std::filesystem::path& path, std::optional<std::filesystem::file_type> type,
                       std::size_t index) const;
    void discard_backups();
    /// Drops the folder's line from the markers; false when a marker still names it.
    bool unname_backups(const std::filesystem::path& folder) const;

    std::filesystem::path backup_dir_;  ///< empty once the backups were handed over or deleted
    std::vector<JournalEntry> entries_;
    /// What the capture was asked for, so that covers need not work the paths out again.
    std::filesystem::path project_root_;
    std::filesystem::path skills_dir_;
    std::vector<std::string> skill_ids_;  ///< sorted, without repeats
    std::shared_ptr<RecoveryMarkers> markers_;  ///< of the lease the journal was taken under
    int exceptions_at_capture_ = 0;
};

}  // namespace plumewise::core::project_state
