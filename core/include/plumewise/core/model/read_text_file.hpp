#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "plumewise/foundation/files/read_file.hpp"

namespace plumewise::core::model {

/// The whole file as bytes; ServiceError Io when it cannot be opened or read.
std::string read_text_file(const std::filesystem::path& path);

/// Whether a file that came from outside may be reached through a symbolic link.
enum class OutsideLinks { Follow, Refuse };

/// The whole content of a file that came from outside (a fetched tree, a skill folder, a skill's
/// manifest), which must be a regular file of at most `max_bytes`. ServiceError Io when it cannot
/// be read, and when it is refused before reading: "refusing to read symlink: {path}" (links
/// refused), "refusing to read non-regular file: {path}" (after following a link where allowed),
/// "refusing to read {path}: larger than {max_bytes} bytes".
std::string read_outside_file(const std::filesystem::path& path, OutsideLinks links = OutsideLinks::Follow,
                              std::size_t max_bytes = foundation::files::kOutsideFileCap);

}  // namespace plumewise::core::model
