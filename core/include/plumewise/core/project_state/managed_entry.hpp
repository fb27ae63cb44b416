#pragma once

// What the managed-folder operations share about one entry of the file system.

#include <filesystem>
#include <optional>

namespace plumewise::core::project_state {

/// The type of what stands at `path` itself (a link is reported as a link); none when nothing
/// does. Throws ServiceError Io when the path cannot be inspected.
std::optional<std::filesystem::file_type> own_file_type(const std::filesystem::path& path);

/// Throws ServiceError Validation for an entry that is neither a file, a folder nor a link.
[[noreturn]] void refuse_unsupported(const std::filesystem::path& path);

}  // namespace plumewise::core::project_state
