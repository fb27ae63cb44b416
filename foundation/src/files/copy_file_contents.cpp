#include "plumewise/foundation/files/copy_file_contents.hpp"

#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace plumewise::foundation::files {

namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

// The kernel declines some pairs of files (other file systems, special files) before copying
// anything; those are copied by hand.
bool declined_by_kernel(int error) {
    return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == EBADF ||
           error == EPERM;
}

// What a file system answers a clone it cannot make at all, or between two file systems: it
// answers every other file the same.
bool clone_unsupported(int error) {
    return error == EOPNOTSUPP || error == ENOTTY || error == EXDEV || error == EINVAL || error == ENOSYS;
}

// Pairs of devices that declined a clone, for the rest of the process.
class CloneDeclines {
public:
    bool contains(std::uint64_t from, std::uint64_t to) {
        const std::lock_guard lock(mutex_);
        return std::find(pairs_.begin(), pairs_.end(), std::pair(from, to)) != pairs_.end();
    }
    void add(std::uint64_t from, std::uint64_t to) {
        const std::lock_guard lock(mutex_);
        if (std::find(pairs_.begin(), pairs_.end(), std::pair(from, to)) == pairs_.end()) pairs_.emplace_back(from, to);
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> pairs_;
};

CloneDeclines& clone_declines() {
    static CloneDeclines declines;
    return declines;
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

// Copies inside the kernel until `size` bytes went (none: until the source ends).
std::error_code copy_in_kernel(int from_fd, int to_fd, std::optional<std::uint64_t> size) {
    std::uint64_t copied_total = 0;
    while (!size || copied_total < *size) {
        const std::size_t ask = size ? static_cast<std::size_t>(std::min<std::uint64_t>(*size - copied_total, 1 << 30)) : 1 << 30;
        const ssize_t copied = ::copy_file_range(from_fd, nullptr, to_fd, nullptr, ask, 0);
        if (copied > 0) {
            copied_total += static_cast<std::uint64_t>(copied);
            continue;
        }
        if (copied == 0) {
            // Some file systems report an empty file they cannot copy from (proc, sysfs): the
            // bytes, if any, are read instead.
            return copied_total > 0 ? std::error_code() : read_and_write(from_fd, to_fd);
        }
        if (errno == EINTR) continue;
        if (copied_total == 0 && declined_by_kernel(errno)) return read_and_write(from_fd, to_fd);
        return last_error();
    }
    return {};
}

}  // namespace

bool clone_file_contents(int from_fd, int to_fd) { return ::ioctl(to_fd, FICLONE, from_fd) == 0; }

bool clone_file_contents(int from_fd, int to_fd, const KnownCopy& known) {
    CloneDeclines& declines = clone_declines();
    if (declines.contains(known.from_device, known.to_device)) return false;
    if (clone_file_contents(from_fd, to_fd)) return true;
    if (clone_unsupported(errno)) declines.add(known.from_device, known.to_device);
    return false;
}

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
    return copy_in_kernel(from_fd, to_fd, std::nullopt);
}

std::error_code copy_file_contents(int from_fd, int to_fd, const KnownCopy& known) {
    // An empty file, or one whose file system tells no size, is read to its end.
    if (known.size == 0) return read_and_write(from_fd, to_fd);
    if (clone_file_contents(from_fd, to_fd, known)) return {};
    return copy_in_kernel(from_fd, to_fd, known.size);
}

}  // namespace plumewise::foundation::files
