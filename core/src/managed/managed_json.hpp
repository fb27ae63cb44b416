#pragma once

// The shared pieces of the managed record files: reading one that may be missing, telling a
// damaged one apart, writing paths and times, creating folders and replacing a file whole.

#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/time/utc_time.hpp"
#include "plumewise/foundation/json/json_record.hpp"

namespace plumewise::core::managed {

/// The file's bytes; none when it doesn't exist. Throws ServiceError Io.
std::optional<std::string> read_if_exists(const std::filesystem::path& path);

/// The record `read` makes of the file's document; a document it refuses is damaged: ServiceError
/// Validation "<path> is damaged: <reader text>".
template <class Read>
auto read_record(const std::filesystem::path& path, const std::string& text, Read read) {
    try {
        return read(foundation::json::parse_strict(text));
    } catch (const foundation::json::JsonReadError& error) {
        throw ServiceError::validation(path.string() + " is damaged: " + error.what());
    }
}

/// Replaces the file whole with `document`, two-space indented and ended by a line feed.
/// Throws ServiceError Io.
void write_record(const std::filesystem::path& path, const nlohmann::ordered_json& document);

/// A time as RFC 3339 text, null when there is none.
nlohmann::ordered_json optional_time_json(const std::optional<time::UtcTime>& time);

/// Creates `folder` and its missing parents. Throws ServiceError Io.
void create_folders(const std::filesystem::path& folder);

/// A path as JSON text. Throws ServiceError Custom "path contains invalid UTF-8 characters".
std::string path_text(const std::filesystem::path& path);

}  // namespace plumewise::core::managed
