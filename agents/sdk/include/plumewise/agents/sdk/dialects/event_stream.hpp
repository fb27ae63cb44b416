#pragma once

// The event stream reader: one JSON output line of an agent program, in its own dialect, becomes
// neutral events (text, tool calls and results, the run's end). It keeps no state between lines.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "plumewise/agents/sdk/events/agent_event.hpp"
#include "plumewise/agents/sdk/kinds/agent_kind.hpp"

namespace plumewise::agents::sdk::dialects {

using DecodedEvent = std::variant<events::StreamMessage, events::ToolUse, events::ToolResult, events::Terminal>;

/// The events of one line in the order they are emitted; none when no rule matches. Every
/// StreamMessage carries `seq` as its raw_line_seq and the kind's family as its source (the
/// output stream is the event's own). Blank texts are dropped with a debug record.
std::vector<DecodedEvent> parse_event_stream_line(kinds::AgentKind kind, const nlohmann::json& line, std::uint64_t seq);

/// Pi's "agent_settled" line: the run's output ends there. False for every other kind.
bool is_agent_settled(kinds::AgentKind kind, const nlohmann::json& line);

/// The item's non-blank string `id` unchanged, else "codex-item-" and `seq`.
std::string codex_item_id(const nlohmann::json& item, std::uint64_t seq);
/// The member `id` (or, only when `id` is absent, `call_id`) when it is a non-blank string, else
/// "codex-legacy-" and `name`.
std::string codex_call_id(const nlohmann::json& object, std::string_view name);

}  // namespace plumewise::agents::sdk::dialects
