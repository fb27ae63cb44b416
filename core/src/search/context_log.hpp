#pragma once

#include <string_view>

namespace plumewise::core::search {

/// The log target of the resolver's warnings about single skills.
inline constexpr std::string_view kContextLogTarget = "plumewise_core::context_resolver";

}  // namespace plumewise::core::search
