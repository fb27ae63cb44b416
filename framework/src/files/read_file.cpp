/*
 * Reads whole files into memory through POSIX calls, reporting failures as filesystem errors that
 * carry the path and the system error code.
 */
#include "plumewise/framework/files/read_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "plumewise/framework/files/unique_fd.hpp"

namespace plumewise::framework::files {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const fs::path& path, int error) {
    throw fs::filesystem_error("cannot read file", path, std::error_code(error, std::system_category()));
}

std::string read_all(const UniqueFd& fd, const fs::path& path) {
    std::string content;
    char buffer[64 * 1024];
    // One read may return less than the buffer holds, so only a count of zero means the end. A
    // read interrupted by a signal is simply tried again.
    for (;;) {
        const ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
        if (count == 0) return content;
        if (count > 0) {
            content.append(buffer, static_cast<std::size_t>(count));
        } else if (errno != EINTR) {
            fail(path, errno);
        }
    }
}

}  // namespace

std::string read_file(const fs::path& path) {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) fail(path, errno);
    return read_all(fd, path);
}

std::optional<std::string> read_file_if_exists(const fs::path& path) {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        // Only a missing file gives an empty result. Other failures, such as denied permission,
        // still throw.
        if (errno == ENOENT) return std::nullopt;
        fail(path, errno);
    }
    return read_all(fd, path);
}

}  // namespace plumewise::framework::files
