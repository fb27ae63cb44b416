/*
 * Reads a whole file into a string and keeps a missing file (no value) apart from a failed read
 * (an exception).
 */
#include "util/read_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "plumewise/framework/unique_fd.hpp"

namespace plumewise::framework::util {

namespace fs = std::filesystem;

std::optional<std::string> read_file_if_exists(const fs::path& path) {
    auto fail = [&](int error) -> std::optional<std::string> {
        throw fs::filesystem_error("cannot read file", path, std::error_code(error, std::generic_category()));
    };

    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return errno == ENOENT ? std::nullopt : fail(errno);

    std::string content;
    char buffer[8192];
    for (;;) {
        const ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
        if (count == 0) return content;
        // A read cut short by a signal (EINTR) gave no bytes and is simply tried again; other
        // errors throw, so partial content is never returned.
        if (count > 0) {
            content.append(buffer, static_cast<std::size_t>(count));
        } else if (errno != EINTR) {
            return fail(errno);
        }
    }
}

}  // namespace plumewise::framework::util
