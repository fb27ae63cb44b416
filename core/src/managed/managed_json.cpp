/*
 * Does the file work behind the managed records and rethrows filesystem errors as ServiceError,
 * keeping the system's error code.
 */
#include "managed/managed_json.hpp"

#include <system_error>

#include "plumewise/core/model/core_file_write.hpp"
#include "plumewise/foundation/files/read_file.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::core::managed {

namespace fs = std::filesystem;

std::optional<std::string> read_if_exists(const fs::path& path) {
    try {
        return foundation::files::read_file_if_exists(path);
    } catch (const fs::filesystem_error& error) {
        throw ServiceError::io(IoError(error.code()));
    }
}

void write_record(const fs::path& path, const nlohmann::ordered_json& document) {
    try {
        // dump() throws its own exception type on text that isn't UTF-8, which the handler below
        // doesn't catch; paths should therefore go through path_text before they enter a document.
        model::write_file_atomic(path, document.dump(2) + "\n");
    } catch (const std::system_error& error) {
        throw ServiceError::io(IoError(error.code()));
    }
}

nlohmann::ordered_json optional_time_json(const std::optional<time::UtcTime>& time) {
    return time ? nlohmann::ordered_json(time::format_rfc3339(*time)) : nlohmann::ordered_json(nullptr);
}

void create_folders(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    // The code is tested rather than the return value, which is also false when the folder already
    // existed.
    if (error) throw ServiceError::io(IoError(error));
}

std::string path_text(const fs::path& path) {
    std::string text = path.string();
    if (!foundation::text::is_valid_utf8(text)) throw ServiceError::custom("path contains invalid UTF-8 characters");
    return text;
}

}  // namespace plumewise::core::managed
