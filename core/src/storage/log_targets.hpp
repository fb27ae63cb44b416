#pragma once

// The log targets of this folder's files, in one place so that they cannot drift apart.

#include <string_view>

namespace plumewise::core::storage {

inline constexpr std::string_view kFilesystemLog = "plumewise_core::storage::filesystem";
inline constexpr std::string_view kGitLog = "plumewise_core::storage::git";

}  // namespace plumewise::core::storage
