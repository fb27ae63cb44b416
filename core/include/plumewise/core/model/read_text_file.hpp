#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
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
/// read_outside_file of a file that the caller's own look without following links (its stat
/// signature) has just found to be a regular file: the same read and refusals, without a second
/// look at its type.
std::string read_outside_regular_file(const std::filesystem::path& path,
                                      std::size_t max_bytes = foundation::files::kOutsideFileCap);

/// A file read whole only when it holds at most a cap of bytes.
struct CappedRead {
    std::optional<std::string> text;  ///< none when the file holds more than the cap
    std::uintmax_t size = 0;          ///< the size reported, or the cap plus one when only the read passed it
};

/// The file's bytes when it holds at most `max_bytes`. The size the file system reports is
/// looked at first, so a large file is not read; the read is capped as well, since a file that
/// grows, or a device, reports nothing reliable. Throws std::system_error when the size cannot
/// be looked up, and std::filesystem::filesystem_error (a std::system_error) when the read fails.
CappedRead read_file_within(const std::filesystem::path& path, std::uintmax_t max_bytes);

}  // namespace plumewise::core::model
