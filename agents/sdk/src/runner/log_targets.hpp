#pragma once

// The log targets of this folder's files, in one place so that they cannot drift apart.

#include <string_view>

namespace plumewise::agents::sdk::runner {

inline constexpr std::string_view kLogTarget = "plumewise_agents::runner";

}  // namespace plumewise::agents::sdk::runner
