#pragma once

// The log targets of this folder's files, in one place so that they cannot drift apart.

#include <string_view>

namespace plumewise::cli::marketplace {

inline constexpr std::string_view kLogTarget = "plumewise::marketplace";

}  // namespace plumewise::cli::marketplace
