#pragma once

#include <filesystem>
#include <system_error>
#include <vector>

namespace plumewise::foundation::files {

/// The entries of `folder` in byte order of their names, so that a walk visits them alike on
/// every file system and run. When listing fails, `error` tells why and the entries read until
/// then are returned, sorted too.
std::vector<std::filesystem::directory_entry> sorted_entries(const std::filesystem::path& folder,
                                                             std::error_code& error);

}  // namespace plumewise::foundation::files
