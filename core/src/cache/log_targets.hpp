#pragma once

// The log targets of this folder's files, in one place so that they cannot drift apart.

#include <string_view>

namespace plumewise::core::cache {

inline constexpr std::string_view kLogTarget = "plumewise_core::cache";

}  // namespace plumewise::core::cache
