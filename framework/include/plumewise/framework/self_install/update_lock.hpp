#pragma once

#include <chrono>
#include <filesystem>
#include <string_view>

#include "plumewise/framework/self_install/file_ops.hpp"

namespace plumewise::framework::self_install {

/// A lock this old may have been left by a process that died.
inline constexpr std::chrono::seconds kUpdateLockStaleAfter{900};

/// The update lock ".<app>.lock" of one bin dir, held until release() or destruction, so that
/// every way out of a command lets it go.
class UpdateLock {
public:
    UpdateLock(std::filesystem::path path, FileOps& ops) : path_(std::move(path)), ops_(&ops) {}
    ~UpdateLock() { release(); }
    UpdateLock(UpdateLock&& other) noexcept : path_(std::move(other.path_)), ops_(other.ops_) { other.path_.clear(); }
    UpdateLock& operator=(UpdateLock&&) = delete;
    UpdateLock(const UpdateLock&) = delete;
    UpdateLock& operator=(const UpdateLock&) = delete;

    const std::filesystem::path& path() const { return path_; }
    /// Deletes the lock file, ignoring any failure; later calls do nothing.
    void release() noexcept;

private:
    std::filesystem::path path_;
    FileOps* ops_;
};

/// Takes the update lock of `directory`, the file holding this process's id. A lock more than
/// kUpdateLockStaleAfter old whose process is no longer alive (or names none) is taken over.
/// Throws SelfInstallError: UpdateLocked (SI011) while another update holds it, Io (SI006) when
/// the file cannot be created.
UpdateLock acquire_update_lock(const std::filesystem::path& directory, std::string_view app_name,
                               FileOps& ops = system_file_ops());

}  // namespace plumewise::framework::self_install
