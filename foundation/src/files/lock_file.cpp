/*
 * Takes an exclusive flock on a file, creating the file if it is absent, and either waits for the
 * lock or gives up at once when it is held. The lock belongs to the open file description, and
 * each call opens its own, so two calls for one path exclude each other even within a single
 * process.
 */
#include "plumewise/foundation/files/lock_file.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <system_error>

namespace plumewise::foundation::files {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const char* what, const fs::path& path, int error) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

UniqueFd open_lock_file(const fs::path& path) {
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (!fd) fail("cannot open lock file", path, errno);
    return fd;
}

// A signal that arrives while waiting is no reason to give up the wait.
int lock_retrying(int fd, int operation) {
    int result = 0;
    do {
        result = ::flock(fd, operation);
    } while (result != 0 && errno == EINTR);
    return result;
}

}  // namespace

LockFile LockFile::exclusive(const fs::path& path) {
    UniqueFd fd = open_lock_file(path);
    if (lock_retrying(fd.get(), LOCK_EX) != 0) fail("cannot lock file", path, errno);
    return LockFile(std::move(fd));
}

std::optional<LockFile> LockFile::try_exclusive(const fs::path& path) {
    UniqueFd fd = open_lock_file(path);
    if (lock_retrying(fd.get(), LOCK_EX | LOCK_NB) == 0) return LockFile(std::move(fd));
    // With LOCK_NB this error means that the lock is held elsewhere, which is an expected answer;
    // other errors throw.
    if (errno == EWOULDBLOCK) return std::nullopt;
    fail("cannot lock file", path, errno);
}

}  // namespace plumewise::foundation::files
