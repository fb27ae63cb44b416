#include "lock/lock_file_text.hpp"

#include <optional>
#include <string_view>
#include <system_error>

#include "plumewise/core/lock/lock_error.hpp"
#include "plumewise/core/model/core_file_write.hpp"
#include "plumewise/core/toml/error.hpp"
#include "plumewise/foundation/files/read_file.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::core::lock {

namespace fs = std::filesystem;

std::string read_lock_file_text(const fs::path& path) {
    std::error_code error;
    if (!fs::exists(path, error)) throw lock_not_found(path);
    const fs::path canonical = fs::canonical(path, error);
    if (error) throw model::file_io_error(error);

    std::string content;
    try {
        content = foundation::files::read_file(canonical);
    } catch (const fs::filesystem_error& failure) {
        throw model::file_io_error(failure.code());
    }
    if (!foundation::text::is_valid_utf8(content)) {
        throw model::file_io_error(
                            "stream did not contain valid UTF-8");
    }
    return content;
}

namespace {

/// Whether the file at `path` holds `text` already. Anything it cannot tell (nothing there, not a
/// regular file, unreadable) counts as not, and the lock is written as ever.
bool holds_already(const fs::path& path, std::string_view text) {
    try {
        const std::optional<std::string> current = foundation::files::read_regular_file_if_exists(path);
        return current && *current == text;
    } catch (const fs::filesystem_error&) {
        return false;
    }
}

}  // namespace

void write_lock_file(const fs::path& path, const std::function<std::string()>& serialize) {
    const std::string text = model::as_file_errors(serialize);
    // The same bytes written again would cost a write and two fsyncs and change nothing a reader sees.
    if (holds_already(path, text)) return;
    try {
        model::write_file_atomic_keeping_link(path, text);
    } catch (const std::system_error& error) {
        throw model::file_io_error(error.code());
    }
}

}  // namespace plumewise::core::lock
