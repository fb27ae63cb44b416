#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/core/project_state/recovery_markers.hpp"

namespace plumewise::core::project_state {

class LeaseHold;

/// One writer at a time for a project's managed state, across processes and within one.
///
/// A lease locks two lock files (one in the project's ".plumewise" folder, one in the
/// destination skills folder). While a change under it holds complete backups, a recovery marker
/// stands beside each lock file and names them. A change that dies before the lease is released
/// leaves the markers behind; the next acquire puts the named backups back, or clears markers
/// that name none, and refuses only what it cannot undo. Lock files are never deleted.
///
/// Dropping a lease without `release` closes its lock files and leaves its markers.
class WriterLease {
public:
    /// Takes the lease for `project_root` and `destination` (creating the folders when missing);
    /// its markers will name `operation`. Markers left by an interrupted change are dealt with
    /// first (recover_interrupted_change). Never waits. Throws ServiceError: Io, or
    /// InvalidOperation when another writer holds a lock or an interrupted change cannot be undone.
    static WriterLease acquire(const std::filesystem::path& project_root, const std::filesystem::path& destination,
                               std::string_view operation);

    /// Deals with the markers of an interrupted change, as `acquire` does, before a command reads
    /// the state it plans from: a state half-changed by a killed run would mislead the plan. Takes
    /// and releases the lease only when a marker stands. A failure (another writer holds the lease,
    /// backups that cannot be put back) is left for that command's own acquire to report.
    static void recover_if_interrupted(const std::filesystem::path& project_root,
                                       const std::filesystem::path& destination) noexcept;

    /// The same for a reader that takes no lease of its own and so would pass a marked state
    /// unnoticed: a recovery that fails is thrown (ServiceError), as a writer's acquire throws it.
    /// Markers of a writer that still holds the lease are its own, and are left to it.
    static void recover_before_reading(const std::filesystem::path& project_root,
                                       const std::filesystem::path& destination);

    /// The `supplied` lease (borrowed) when it covers both lock files of this project and
    /// destination, else a new lease (owned) when none is supplied. Throws ServiceError, also
    /// for a supplied lease that requires recovery.
    static LeaseHold ensure_for(const std::filesystem::path& project_root, const std::filesystem::path& destination,
                                std::string_view operation, WriterLease* supplied);

    /// Removes the markers, then unlocks and closes the lock files; consumes the lease. Throws
    /// ServiceError Io when a marker cannot be removed: that marker and the later ones stay, and
    /// the locks are released all the same. After `require_recovery` it removes nothing and
    /// throws InvalidOperation, the interrupted-change message.
    void release() &&;

    /// Writes the markers with the line "recovery = {folder}" added: `folder` holds the complete,
    /// indexed backups of a change about to be made, for the next writer to put back after a
    /// crash. Throws ServiceError Io.
    void name_recovery_folder(const std::filesystem::path& folder);
    /// The markers, shared with a journal that drops its folder's line before its backups go.
    const std::shared_ptr<RecoveryMarkers>& recovery_markers() const { return markers_; }
    /// Marks the state as needing a person (an undo failed): whoever holds the lease, the
    /// markers stay until they are removed by hand.
    void require_recovery() { recovery_required_ = true; }
    bool recovery_required() const { return recovery_required_; }

    /// True while the markers stand.
    bool armed() const { return markers_ && markers_->written(); }
    /// The locked files, links resolved where possible, in lock order.
    const std::vector<std::filesystem::path>& lock_paths() const { return lock_paths_; }
    /// The recovery markers, in sorted order.
    const std::vector<std::filesystem::path>& marker_paths() const { return markers_->paths(); }

    WriterLease(WriterLease&& other) noexcept;
    WriterLease& operator=(WriterLease&& other) noexcept;
    WriterLease(const WriterLease&) = delete;
    WriterLease& operator=(const WriterLease&) = delete;
    ~WriterLease();

private:
    struct LockFiles;

    WriterLease();
    bool covers(const std::filesystem::path& canonical_lock_path) const;

    std::unique_ptr<LockFiles> files_;
    std::vector<std::filesystem::path> lock_paths_;
    std::shared_ptr<RecoveryMarkers> markers_;
    bool recovery_required_ = false;
};

/// The lease an operation works under: one it acquired itself (owned) or one its caller
/// already held and passed down (borrowed).
class LeaseHold {
public:
    explicit LeaseHold(WriterLease&& owned) : owned_(std::move(owned)) {}
    explicit LeaseHold(WriterLease& borrowed) : borrowed_(&borrowed) {}

    WriterLease& lease() { return owned_ ? *owned_ : *borrowed_; }
    bool owned() const { return owned_.has_value(); }

    /// Releases an owned lease; a borrowed one stays with its owner, armed, for it to release.
    void release() &&;

private:
    std::optional<WriterLease> owned_;
    WriterLease* borrowed_ = nullptr;
};

/// The text of a recovery marker: the operation, the project root and the destination as the
/// caller gave them, one "key = value" line each (name_recovery_folder adds one per backup folder).
std::string recovery_marker_text(std::string_view operation, const std::filesystem::path& project_root,
                                 const std::filesystem::path& destination);

}  // namespace plumewise::core::project_state
