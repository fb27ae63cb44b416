/*
 * Reads and writes the text of a lock file and reports failures as LockError. Reading resolves
 * symlinks, collects the bytes and accepts them only as valid UTF-8; writing takes a callback that
 * produces the text.
 */
#include "core/lock/lock_file_text.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "plumewise/framework/unique_fd.hpp"
#include "plumewise/core/atomic_file.hpp"
#include "plumewise/core/lock/lock_error.hpp"
#include "plumewise/core/toml/error.hpp"
#include "plumewise/core/unicode_text.hpp"

namespace plumewise::core {

namespace fs = std::filesystem;

namespace {

// Call it straight after the failed system call, before anything else can change errno.
[[noreturn]] void throw_io_from_errno() { throw LockError::io(std::error_code(errno, std::system_category())); }

}  // namespace

std::string read_lock_file_text(const fs::path& path) {
    std::error_code error;
    if (!fs::exists(path, error)) throw LockError::not_found(path);
    const fs::path canonical = fs::canonical(path, error);
    if (error) throw LockError::io(error);

    framework::UniqueFd fd(::open(canonical.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) throw_io_from_errno();
    std::string content;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
        // A signal can interrupt the read before any data arrives; nothing was consumed, so it is
        // simply repeated.
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) throw_io_from_errno();
        if (count == 0) break;
        content.append(buffer, static_cast<std::size_t>(count));
    }
    // Checked once on the whole content, because a multi-byte character may be split between two
    // reads.
    if (!is_valid_utf8(content)) {
        throw LockError::io(std::make_error_code(std::errc::illegal_byte_sequence),
                            "stream did not contain valid UTF-8");
    }
    return content;
}

// The callback runs to its end before the file is touched, so a serialization failure leaves the
// old lock as it was.
void write_lock_file(const fs::path& path, const std::function<std::string()>& serialize) {
    std::string text;
    try {
        text = serialize();
    } catch (const toml::TomlWriteError& error) {
        throw LockError::serialize(error.what());
    }
    try {
        write_file_atomic(path, text);
    } catch (const std::system_error& error) {
        throw LockError::io(error.code());
    }
}

}  // namespace plumewise::core
