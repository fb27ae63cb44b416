#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace plumewise::foundation::files {

/// The whole content of the file at `path`, as bytes. Throws std::filesystem::filesystem_error
/// naming `path`, whose code is the system's error, when it cannot be opened or read.
std::string read_file(const std::filesystem::path& path);

/// The whole content of the file at `path`, or none when no file exists there.
/// Throws std::filesystem::filesystem_error naming `path` for any other failure.
std::optional<std::string> read_file_if_exists(const std::filesystem::path& path);

/// The whole content of the regular file at `path`; none when nothing is there or it is anything
/// else (a folder, a pipe, a device: never waited on nor read). The first read asks for the size
/// the file's stat gives and one byte more, so a file that did not grow takes a single read.
/// Throws like `read_file` for any other failure.
std::optional<std::string> read_regular_file_if_exists(const std::filesystem::path& path);

/// The cap for a file that came from outside (a fetched tree, a skill folder, a skill's
/// manifest) when its reader names no other: the per-entry limit of the ZIP reader.
inline constexpr std::size_t kOutsideFileCap = 10 * 1024 * 1024;

/// The content of the file at `path` when it holds at most `max_bytes`, or none when it holds
/// more. Reads at most one byte past the cap, so a file that grows while being read, or a device
/// that reports no size, can never make the caller hold more than that. Throws like `read_file`.
std::optional<std::string> read_file_capped(const std::filesystem::path& path, std::size_t max_bytes);

}  // namespace plumewise::foundation::files
