#pragma once

// The log targets of this folder's files, in one place so that they cannot drift apart.

#include <string_view>

namespace plumewise::core::service {

inline constexpr std::string_view kServiceLog = "plumewise_core::service";
inline constexpr std::string_view kHotReloadLog = "plumewise_core::service::hot_reload";

}  // namespace plumewise::core::service
