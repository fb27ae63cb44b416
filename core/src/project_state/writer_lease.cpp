#include "plumewise/core/project_state/writer_lease.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <system_error>
#include <utility>

#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/model/io_failure.hpp"
#include "plumewise/foundation/containers/sort_unique.hpp"
#include "plumewise/foundation/files/unique_fd.hpp"
#include "project_state/interrupted_change.hpp"

namespace plumewise::core::project_state {

namespace fs = std::filesystem;

namespace {

void create_folder(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    model::throw_if_failed(error);
}

fs::path canonical_or_as_built(const fs::path& path) {
    std::error_code error;
    fs::path canonical = fs::canonical(path, error);
    return error ? path : canonical;
}

bool something_exists(const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    if (status.type() == fs::file_type::not_found) return false;
    model::throw_if_failed(error);
    return true;
}

// The markers an interrupted change of this project and destination leaves, the project's first.
std::vector<fs::path> recovery_marker_paths(const fs::path& project_root, const fs::path& destination) {
    return {project_root / ".plumewise" / "recovery-required", destination / ".plumewise-recovery-required"};
}

bool recovery_marked(const fs::path& project_root, const fs::path& destination) {
    const std::vector<fs::path> markers = recovery_marker_paths(project_root, destination);
    return std::any_of(markers.begin(), markers.end(), something_exists);
}

}  // namespace

/// The open lock files. An flock belongs to the open file description, so each lease opens its
/// own: a second lease on the same files fails even within this process.
struct WriterLease::LockFiles {
    std::vector<foundation::files::UniqueFd> files;

    /// Opens and locks `path` without waiting; false when the lock is not to be had.
    bool lock(const fs::path& path) {
        foundation::files::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
        if (!fd) model::throw_io_from_errno();
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return false;
        files.push_back(std::move(fd));
        return true;
    }

    void unlock_and_close() {
        for (foundation::files::UniqueFd& fd : files) ::flock(fd.get(), LOCK_UN);  // closing would release them too
        files.clear();
    }
};

WriterLease::WriterLease() : files_(std::make_unique<LockFiles>()) {}
WriterLease::WriterLease(WriterLease&& other) noexcept { *this = std::move(other); }

WriterLease& WriterLease::operator=(WriterLease&& other) noexcept {
    files_ = std::move(other.files_);
    lock_paths_ = std::move(other.lock_paths_);
    markers_ = std::move(other.markers_);
    recovery_required_ = std::exchange(other.recovery_required_, false);
    return *this;
}

WriterLease::~WriterLease() = default;

WriterLease WriterLease::acquire(const fs::path& project_root, const fs::path& destination,
                                 std::string_view operation) {
    const fs::path state_dir = project_root / ".plumewise";
    create_folder(state_dir);
    std::vector<fs::path> lock_paths = {state_dir / "state.lock"};
    create_folder(destination);
    lock_paths.push_back(destination / ".plumewise-state.lock");
    std::vector<fs::path> marker_paths = recovery_marker_paths(project_root, destination);
    // Component-wise order, so that every writer tries the lock files in the same order.
    foundation::containers::sort_unique(lock_paths);
    foundation::containers::sort_unique(marker_paths);

    // From here on a failure unwinds through `lease`, which closes the files locked so far.
    WriterLease lease;
    lease.markers_ = std::make_shared<RecoveryMarkers>(marker_paths, recovery_marker_text(operation, project_root, destination));
#ifdef PLUMEWISE_TEST_SKIP_WRITER_LEASE
    // The test-only fault: a lease that covers the files but locks none and leaves no marker.
    std::transform(lock_paths.begin(), lock_paths.end(), std::back_inserter(lease.lock_paths_), canonical_or_as_built);
    lease.markers_ = std::make_shared<RecoveryMarkers>(std::vector<fs::path>{}, "");
    return lease;
#endif
    for (const fs::path& lock_path : lock_paths) {
        if (!lease.files_->lock(lock_path)) {
            throw ServiceError::invalid_operation("Another Plumewise writer is changing managed state (" +
                                                  lock_path.string() + ")");
        }
    }
    std::transform(lock_paths.begin(), lock_paths.end(), std::back_inserter(lease.lock_paths_), canonical_or_as_built);

    std::vector<fs::path> left_behind;
    std::copy_if(marker_paths.begin(), marker_paths.end(), std::back_inserter(left_behind), something_exists);
    if (!left_behind.empty()) recover_interrupted_change(left_behind, project_root, destination);
    remove_unnamed_backups(project_root);
    // The markers wait for the first complete backup (name_recovery_folder): until then there is
    // nothing a later writer could put back.
    return lease;
}

void WriterLease::recover_if_interrupted(const fs::path& project_root, const fs::path& destination) noexcept {
    // Unlike recover_before_reading, every failure is left to the command's own acquire.
    try {
        if (!recovery_marked(project_root, destination)) return;
        acquire(project_root, destination, "recover").release();
    } catch (const std::exception&) {
        // The command's own acquire meets the same state and reports it.
    }
}

void WriterLease::recover_before_reading(const fs::path& project_root, const fs::path& destination) {
    const fs::path state_lock = project_root / ".plumewise" / "state.lock";
    if (!recovery_marked(project_root, destination)) return;
    try {
        acquire(project_root, destination, "recover").release();
    } catch (const ServiceError&) {
        // Taken a moment later by this process, the lock tells a live writer from a failed undo.
        LockFiles probe;
        if (!probe.lock(state_lock)) return;
        throw;
    }
}

void WriterLease::name_recovery_folder(const fs::path& folder) { markers_->name(folder); }

LeaseHold WriterLease::ensure_for(const fs::path& project_root, const fs::path& destination,
                                  std::string_view operation, WriterLease* supplied) {
    if (supplied == nullptr) return LeaseHold(acquire(project_root, destination, operation));
    // No further change on top of one whose undo failed: it would bury what a person must inspect.
    if (supplied->recovery_required_ && !supplied->marker_paths().empty()) {
        throw ServiceError::invalid_operation(interrupted_message(supplied->marker_paths().front()));
    }
    for (const fs::path& required : {project_root / ".plumewise" / "state.lock", destination / ".plumewise-state.lock"}) {
        if (!supplied->covers(canonical_or_as_built(required))) {
            throw ServiceError::invalid_operation("The supplied writer lease does not cover this project and destination");
        }
    }
    return LeaseHold(*supplied);
}

bool WriterLease::covers(const fs::path& canonical_lock_path) const {
    return std::find(lock_paths_.begin(), lock_paths_.end(), canonical_lock_path) != lock_paths_.end();
}

void WriterLease::release() && {
    // Moved out first: whatever happens below, the lease is consumed and its files are closed.
    WriterLease lease = std::move(*this);
    if (!lease.markers_) return;
    if (lease.recovery_required_ && !lease.marker_paths().empty()) {
        throw ServiceError::invalid_operation(interrupted_message(lease.marker_paths().front()));
    }
    lease.markers_->remove_all();
    if (lease.files_) lease.files_->unlock_and_close();
}

void LeaseHold::release() && {
    if (owned_) std::move(*owned_).release();
}

std::string recovery_marker_text(std::string_view operation, const fs::path& project_root,
                                 const fs::path& destination) {
    return "operation = " + std::string(operation) + "\nproject = " + project_root.string() +
           "\ndestination = " + destination.string() + "\n";
}

}  // namespace plumewise::core::project_state
