/*
 * Reads a whole file into a string without checking its encoding. Failures to open or read throw
 * from errno, and the descriptor closes on every exit.
 */
#include "core/read_text_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "core/io_failure.hpp"
#include "plumewise/framework/unique_fd.hpp"

namespace plumewise::core {

std::string read_text_file(const std::filesystem::path& path) {
    const framework::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) throw_io_from_errno();
    std::string text;
    std::array<char, 8192> buffer{};
    for (;;) {
        const ssize_t count = ::read(fd.get(), buffer.data(), buffer.size());
        if (count == 0) return text;
        if (count > 0) {
            // A short read is normal; the loop goes on until read returns 0.
            text.append(buffer.data(), static_cast<std::size_t>(count));
        } else if (errno != EINTR) {
            throw_io_from_errno();
        }
    }
}

}  // namespace plumewise::core
