#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace plumewise::agents::skillopt::config {

/// A file that could not be read as text; `what()` is the system's error text, or "stream did not
/// contain valid UTF-8".
class TextReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Whether the file system reports an entry at `path`; a folder counts.
bool entry_exists(const std::filesystem::path& path);

/// The whole file at `path`, which must be UTF-8. Throws TextReadError.
std::string read_text_file(const std::filesystem::path& path);

}  // namespace plumewise::agents::skillopt::config
