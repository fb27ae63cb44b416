#pragma once

#include <array>
#include <string_view>
#include <variant>

#include "plumewise/agents/evals/trace/trace_event.hpp"

namespace plumewise::agents::evals::trace {

/// The "type" of each payload kind, indexed like TracePayload.
inline constexpr std::array<std::string_view, 13> kTraceTags = {
    "raw_json", "raw_line", "raw_bytes", "error",   "timeout",  "token_usage_line", "message",
    "tool_use", "tool_result", "harness_snapshot", "hook", "terminal", "unknown",
};
static_assert(kTraceTags.size() == std::variant_size_v<TracePayload>);

}  // namespace plumewise::agents::evals::trace
