#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

namespace plumewise::foundation::files {

/// Creates a new folder, readable by this user only, in the system's temporary folder, named
/// `prefix` followed by six random characters, and returns its path. On failure returns an empty
/// path with `error` set; each caller reports it in its own terms.
std::filesystem::path create_temp_folder(std::string_view prefix, std::error_code& error);

/// The same in `parent`, which is created with its ancestors when missing.
std::filesystem::path create_private_folder(const std::filesystem::path& parent, std::string_view prefix,
                                            std::error_code& error);

}  // namespace plumewise::foundation::files
