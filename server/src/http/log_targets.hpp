#pragma once

// The log targets of this folder's files, in one place so that they cannot drift apart.

#include <string_view>

namespace plumewise::server::http {

inline constexpr std::string_view kServerLog = "plumewise_core::http::server";
inline constexpr std::string_view kRegistryIndexLog = "plumewise_core::http::registry_index";
inline constexpr std::string_view kRegistryLog = "plumewise_core::http::registry";
inline constexpr std::string_view kSearchLog = "plumewise_core::http::search";

}  // namespace plumewise::server::http
