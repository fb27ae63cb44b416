#pragma once

#include <filesystem>
#include <string_view>

namespace plumewise::core {

/// write_file_atomic for operations that report ServiceError: a failure becomes Io carrying the
/// system's error.
void write_file_atomic_or_io(const std::filesystem::path& target, std::string_view bytes);

}  // namespace plumewise::core
