#include "lock/lock_file_text.hpp"

#include <system_error>

#include "plumewise/core/lock/lock_error.hpp"
#include "plumewise/core/model/atomic_file.hpp"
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

void write_lock_file(const fs::path& path, const std::function<std::string()>& serialize) {
    const std::string text = model::as_file_errors(serialize);
    try {
        model::write_file_atomic_keeping_link(path, text);
    } catch (const std::system_error& error) {
        throw model::file_io_error(error.code());
    }
}

}  // namespace plumewise::core::lock
