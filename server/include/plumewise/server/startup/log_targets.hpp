#pragma once

// The log targets of the served API's files, in one place so that they cannot drift apart. They
// keep the "plumewise_core::http::" they had before this package stood apart from the core:
// users' log filters may name them.

#include <string_view>

namespace plumewise::server::startup {

inline constexpr std::string_view kServerLog = "plumewise_core::http::server";
inline constexpr std::string_view kRegistryIndexLog = "plumewise_core::http::registry_index";
inline constexpr std::string_view kRegistryLog = "plumewise_core::http::registry";
inline constexpr std::string_view kSearchLog = "plumewise_core::http::search";

}  // namespace plumewise::server::startup
