#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

namespace plumewise::core {

/// Creates a new folder, readable by this user only, in the system's temporary folder, named
/// `prefix` followed by six random characters, and returns its path. On failure returns an empty
/// path with `error` set; each caller reports it in its own terms.
std::filesystem::path create_temp_folder(std::string_view prefix, std::error_code& error);

/// create_temp_folder in `parent` (which must exist) instead of the system's temporary folder.
std::filesystem::path create_private_folder_in(const std::filesystem::path& parent, std::string_view prefix,
                                               std::error_code& error);

}  // namespace plumewise::core
