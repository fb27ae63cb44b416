#pragma once

// Files of the source tree that tests read as users would (the README), found through the one
// path the build hands to a single support file.

#include <filesystem>
#include <string_view>

namespace plumewise::testing {

/// The file at `relative` below the source tree's root, for example "README.md".
std::filesystem::path source_file(std::string_view relative);

}  // namespace plumewise::testing
