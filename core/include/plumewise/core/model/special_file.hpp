#pragma once

// Entries of a skill folder that are neither files, folders nor links: reading one could block
// (a FIFO), never end (a device) or fail without naming the entry (a socket), so they are refused.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string_view>

#include "plumewise/core/errors/errors.hpp"

namespace plumewise::core::model {

/// "FIFO", "character device", "block device" or "socket"; none for any other kind.
std::optional<std::string_view> special_file_kind(std::filesystem::file_type type);
/// The same for the file type bits of a stat mode.
std::optional<std::string_view> special_file_kind(mode_t mode);

/// The refusal of such an entry, in the form of a link's: Validation "refusing to {action} {kind}:
/// {path}", as in "refusing to hash FIFO: /skills/pdf/pipe".
ServiceError special_file_refusal(std::string_view action, std::string_view kind, const std::filesystem::path& path);
/// Whether `error` is such a refusal.
bool is_special_file_refusal(const ServiceError& error);

}  // namespace plumewise::core::model
