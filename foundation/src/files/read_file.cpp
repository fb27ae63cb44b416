#include "plumewise/foundation/files/read_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "plumewise/foundation/files/unique_fd.hpp"

namespace plumewise::foundation::files {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const fs::path& path, int error) {
    throw fs::filesystem_error("cannot read file", path, std::error_code(error, std::system_category()));
}

// Reads straight into the content, one byte more than its stat gave: a file that did not grow
// ends with the first read that reaches that size. A read cut short before it (a signal, a
// network file system) is followed by the next.
std::string read_sized(const UniqueFd& fd, const fs::path& path, std::size_t size) {
    std::string content(size + 1, '\0');
    std::size_t filled = 0;
    for (;;) {
        const ssize_t count = ::read(fd.get(), content.data() + filled, content.size() - filled);
        if (count < 0) {
            if (errno == EINTR) continue;
            fail(path, errno);
        }
        if (count == 0) break;
        filled += static_cast<std::size_t>(count);
        if (filled == content.size()) {
            content.resize(content.size() * 2);  // it grew since its stat
        } else if (filled >= size) {
            break;
        }
    }
    content.resize(filled);
    return content;
}

std::string read_all(const UniqueFd& fd, const fs::path& path, std::size_t limit = std::string::npos) {
    std::string content;
    char buffer[64 * 1024];
    while (content.size() < limit) {
        const std::size_t wanted = std::min(sizeof buffer, limit - content.size());
        const ssize_t count = ::read(fd.get(), buffer, wanted);
        if (count == 0) return content;
        if (count > 0) {
            content.append(buffer, static_cast<std::size_t>(count));
        } else if (errno != EINTR) {
            fail(path, errno);
        }
    }
    return content;
}

// A regular file at its stat size, in one piece of memory: growing the content piece by piece
// copies it over and touches fresh pages each time, which costs more than the reading. Anything
// else (a pipe, a device, a kernel file that reports no size) as it comes.
std::string read_whole(const UniqueFd& fd, const fs::path& path) {
    struct stat status {};
    if (::fstat(fd.get(), &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
        return read_sized(fd, path, static_cast<std::size_t>(status.st_size));
    }
    return read_all(fd, path);
}

}  // namespace

std::string read_file(const fs::path& path) {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) fail(path, errno);
    return read_whole(fd, path);
}

std::optional<std::string> read_file_if_exists(const fs::path& path) {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        if (errno == ENOENT) return std::nullopt;
        fail(path, errno);
    }
    return read_whole(fd, path);
}

std::optional<std::string> read_regular_file_if_exists(const fs::path& path) {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
        fail(path, errno);
    }
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) fail(path, errno);
    if (!S_ISREG(status.st_mode)) return std::nullopt;
    return read_sized(fd, path, static_cast<std::size_t>(status.st_size));
}

std::optional<std::string> read_file_capped(const fs::path& path, std::size_t max_bytes) {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) fail(path, errno);
    const std::size_t limit = max_bytes == std::string::npos ? max_bytes : max_bytes + 1;
    std::string content = read_all(fd, path, limit);
    if (content.size() > max_bytes) return std::nullopt;
    return content;
}

}  // namespace plumewise::foundation::files
