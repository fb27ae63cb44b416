#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plumewise::core::project_state {

class LeaseHold;

/// One writer at a time for a project's managed state, across processes and within one.
///
/// A lease locks two lock files (one in the project's ".plumewise" folder, one in the
/// destination skills folder) and, while held, leaves a recovery marker beside each. A change
/// that dies before the lease is released leaves the markers behind, and every later acquire
/// refuses until a person has looked at the state and removed them. Lock files are never deleted.
///
/// Dropping a lease without `release` closes its lock files and leaves its markers.
class WriterLease {
public:
    /// Takes the lease for `project_root` and `destination` (creating the folders when missing)
    /// and writes the markers naming `operation`. Never waits. Throws ServiceError: Io, or
    /// InvalidOperation when another writer holds a lock or a marker is left from an earlier change.
    static WriterLease acquire(const std::filesystem::path& project_root, const std::filesystem::path& destination,
                               std::string_view operation);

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

    /// Adds the line "recovery = {folder}" to the markers: where the backups of the change stand,
    /// for a person who finds the markers after a crash. Throws ServiceError Io.
    void name_recovery_folder(const std::filesystem::path& folder);
    /// Marks the state as needing a person (an undo failed): whoever holds the lease, the
    /// markers stay until they are removed by hand.
    void require_recovery() { recovery_required_ = true; }
    bool recovery_required() const { return recovery_required_; }

    /// True from the writing of the markers until a successful release.
    bool armed() const { return armed_; }
    /// The locked files, links resolved where possible, in lock order.
    const std::vector<std::filesystem::path>& lock_paths() const { return lock_paths_; }
    /// The recovery markers, in sorted order.
    const std::vector<std::filesystem::path>& marker_paths() const { return marker_paths_; }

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
    std::vector<std::filesystem::path> marker_paths_;
    bool armed_ = false;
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
/// caller gave them, one "key = value" line each (name_recovery_folder adds a fourth).
std::string recovery_marker_text(std::string_view operation, const std::filesystem::path& project_root,
                                 const std::filesystem::path& destination);

}  // namespace plumewise::core::project_state
