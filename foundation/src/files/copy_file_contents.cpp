#include "plumewise/foundation/files/copy_file_contents.hpp"

#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace plumewise::foundation::files {

namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

// The kernel declines some pairs of files (other file systems, special files) before copying
// anything; those are copied by hand.
bool declined_by_kernel(int error) {
    return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == EBADF ||
           error == EPERM;
}

std::error_code read_and_write(int from_fd, int to_fd) {
    std::array<char, 128 * 1024> buffer;
    for (;;) {
        const ssize_t got = ::read(from_fd, buffer.data(), buffer.size());
        if (got == 0) return {};
        if (got < 0) {
            if (errno == EINTR) continue;
            return last_error();
        }
        if (const std::error_code error = write_all(to_fd, std::string_view(buffer.data(), static_cast<size_t>(got)))) {
            return error;
        }
    }
}

}  // namespace

bool clone_file_contents(int from_fd, int to_fd) { return ::ioctl(to_fd, FICLONE, from_fd) == 0; }

std::error_code write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t put = ::write(fd, bytes.data(), bytes.size());
        if (put < 0) {
            if (errno == EINTR) continue;
            return last_error();
        }
        bytes.remove_prefix(static_cast<size_t>(put));
    }
    return {};
}

std::error_code copy_file_contents(int from_fd, int to_fd) {
    if (clone_file_contents(from_fd, to_fd)) return {};
    bool copied_any = false;
    for (;;) {
        const ssize_t copied = ::copy_file_range(from_fd, nullptr, to_fd, nullptr, 1 << 30, 0);
        if (copied > 0) {
            copied_any = true;
            continue;
        }
        if (copied == 0) {
            // Some file systems report an empty file they cannot copy from (proc, sysfs): the
            // bytes, if any, are read instead.
            return copied_any ? std::error_code() : read_and_write(from_fd, to_fd);
        }
        if (errno == EINTR) continue;
        if (!copied_any && declined_by_kernel(errno)) return read_and_write(from_fd, to_fd);
        return last_error();
    }
}

}  // namespace plumewise::foundation::files
