#pragma once

// An exclusive lock on a whole file through flock(2), which belongs to the open file: two opens
// in one process conflict as two processes do, and the lock goes with the last close.

#include <filesystem>
#include <optional>

#include "plumewise/foundation/files/unique_fd.hpp"

namespace plumewise::foundation::files {

class LockFile {
public:
    /// Opens `path` for reading and writing (created when missing, never truncated) and waits
    /// until the exclusive lock is granted. Throws std::filesystem::filesystem_error naming `path`.
    static LockFile exclusive(const std::filesystem::path& path);

    /// The same without waiting: none when another open file holds the lock.
    static std::optional<LockFile> try_exclusive(const std::filesystem::path& path);

    LockFile(LockFile&&) noexcept = default;
    LockFile& operator=(LockFile&&) noexcept = default;

private:
    explicit LockFile(UniqueFd fd) : fd_(std::move(fd)) {}

    UniqueFd fd_;  ///< closing it releases the lock
};

}  // namespace plumewise::foundation::files
