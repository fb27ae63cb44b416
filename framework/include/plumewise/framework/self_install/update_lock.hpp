#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/foundation/platform/platform_dirs.hpp"
#include "plumewise/framework/self_install/file_ops.hpp"

namespace plumewise::framework::self_install {

/// A lock this old may have been left by a process that died.
inline constexpr std::chrono::seconds kUpdateLockStaleAfter{900};

/// The update lock ".<app>.lock" of one bin dir, held until release() or destruction, so that
/// every way out of a command lets it go.
class UpdateLock {
public:
    UpdateLock(std::filesystem::path path, FileOps& ops, std::vector<std::filesystem::path> removed_staging = {})
        : path_(std::move(path)), ops_(&ops), removed_staging_(std::move(removed_staging)) {}
    ~UpdateLock() { release(); }
    UpdateLock(UpdateLock&& other) noexcept
        : path_(std::move(other.path_)), ops_(other.ops_), removed_staging_(std::move(other.removed_staging_)) {
        other.path_.clear();
    }
    UpdateLock& operator=(UpdateLock&&) = delete;
    UpdateLock(const UpdateLock&) = delete;
    UpdateLock& operator=(const UpdateLock&) = delete;

    const std::filesystem::path& path() const { return path_; }
    /// The staging leftovers of dead updates that taking the lock removed.
    const std::vector<std::filesystem::path>& removed_staging() const { return removed_staging_; }
    /// Deletes the lock file, ignoring any failure; later calls do nothing.
    void release() noexcept;

private:
    std::filesystem::path path_;
    FileOps* ops_;
    std::vector<std::filesystem::path> removed_staging_;
};

/// Adds a note for each staging leftover that taking `lock` removed.
void note_removed_staging(const UpdateLock& lock, std::vector<std::string>& notes);

/// Whether the lock file at `lock` holds nothing any more: the process it names no longer runs,
/// or it names none and is more than kUpdateLockStaleAfter old.
bool is_abandoned_update_lock(const std::filesystem::path& lock);

/// Takes the update lock of `directory`, the file holding this process's id; an abandoned lock is
/// taken over. Holding it, removes the staging leftovers of dead updates (remove_abandoned_staging,
/// for the executable names of `platform`). Throws SelfInstallError: UpdateLocked (SI011) while
/// another update holds it, Io (SI006) when the file cannot be created.
UpdateLock acquire_update_lock(const std::filesystem::path& directory, std::string_view app_name,
                               foundation::platform::Platform platform, FileOps& ops = system_file_ops());

}  // namespace plumewise::framework::self_install
