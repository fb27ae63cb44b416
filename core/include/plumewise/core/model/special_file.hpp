#pragma once

// Entries of a skill folder that are neither files, folders nor links: reading one could block
// (a FIFO), never end (a device) or fail without naming the entry (a socket), so they are refused.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string_view>

namespace plumewise::core::model {

/// "FIFO", "character device", "block device" or "socket"; none for any other kind.
std::optional<std::string_view> special_file_kind(std::filesystem::file_type type);
/// The same for the file type bits of a stat mode.
std::optional<std::string_view> special_file_kind(mode_t mode);

}  // namespace plumewise::core::model
