#pragma once

#include <filesystem>
#include <string_view>

namespace plumewise::core::model {

/// write_file_atomic for operations that report ServiceError: a failure becomes Io carrying the
/// system's error.
void write_file_atomic_or_io(const std::filesystem::path& target, std::string_view bytes);
/// The same, the new file created with the permission bits `mode`.
void write_file_atomic_or_io(const std::filesystem::path& target, std::string_view bytes, std::filesystem::perms mode);

/// create_file_whole for operations that report ServiceError: a failure becomes Io.
void create_file_whole_or_io(const std::filesystem::path& target, std::string_view bytes);

}  // namespace plumewise::core::model
