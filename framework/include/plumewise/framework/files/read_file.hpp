#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace plumewise::framework::files {

/// The whole content of the file at `path`, as bytes. Throws std::filesystem::filesystem_error
/// naming `path`, whose code is the system's error, when it cannot be opened or read.
std::string read_file(const std::filesystem::path& path);

/// The whole content of the file at `path`, or none when no file exists there.
/// Throws std::filesystem::filesystem_error naming `path` for any other failure.
std::optional<std::string> read_file_if_exists(const std::filesystem::path& path);

}  // namespace plumewise::framework::files
