#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace plumewise::core::lock {

/// The whole text of a lock file, read through its canonical path. Throws lock_not_found when
/// nothing is at `path` (or its existence cannot be told), Io when it cannot be resolved or read
/// or is not valid UTF-8.
std::string read_lock_file_text(const std::filesystem::path& path);

/// Writes the text that `serialize` makes to `path` atomically. Throws file_serialize_error when
/// the text cannot be made (nothing is written then), Io when it cannot be written (the old file
/// stays as it was). A file that holds that text already is left alone.
void write_lock_file(const std::filesystem::path& path, const std::function<std::string()>& serialize);

}  // namespace plumewise::core::lock
