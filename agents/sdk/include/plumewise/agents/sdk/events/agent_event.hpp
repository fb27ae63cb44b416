#pragma once

// One run event: which agent produced it, its sequence number, the output stream it belongs to,
// and one payload from a closed set of kinds. Agent programs read by the runner and the built-in
// agent both produce them; trace writers turn them into trace records.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "plumewise/agents/sdk/events/event_enums.hpp"
#include "plumewise/agents/sdk/events/event_records.hpp"
#include "plumewise/foundation/json/json_value.hpp"

namespace plumewise::agents::sdk::events {

// The output lines that JsonLine, RawLine, RawBytes and RawTransportLine hold come without their
// line ending (see without_line_ending).

/// An output line that is a JSON document.
struct JsonLine {
    foundation::json::JsonValue value;
    friend bool operator==(const JsonLine&, const JsonLine&) = default;
};

/// An output line that is text but not JSON; also the built-in agent's error reports.
struct RawLine {
    std::string line;
    friend bool operator==(const RawLine&, const RawLine&) = default;
};

/// Output that is not valid text.
struct RawBytes {
    std::vector<std::uint8_t> bytes;
    friend bool operator==(const RawBytes&, const RawBytes&) = default;
};

struct ToolUse {
    std::string call_id;
    std::string tool_name;
    foundation::json::JsonValue input;
    friend bool operator==(const ToolUse&, const ToolUse&) = default;
};

struct ToolResult {
    std::string call_id;
    foundation::json::JsonValue output;
    bool is_error = false;
    std::optional<std::uint64_t> duration_ms;
    std::optional<std::uint64_t> started_at_ms;
    friend bool operator==(const ToolResult&, const ToolResult&) = default;
};

struct TokenUsageLine {
    TokenUsage usage;
    AgentSource source = AgentSource::Codex;
    std::uint64_t raw_agent_line_seq = 0;  // seq of the raw line the usage was read from; 0 built in
    friend bool operator==(const TokenUsageLine&, const TokenUsageLine&) = default;
};

struct QuotaExceeded {
    QuotaExceededInfo info;
    std::uint64_t raw_agent_line_seq = 0;
    friend bool operator==(const QuotaExceeded&, const QuotaExceeded&) = default;
};

struct RawTransportLine {
    std::string raw;
    OutputStream stream = OutputStream::Stdout;
    std::uint64_t seq = 0;  // equal to the event's own seq
    friend bool operator==(const RawTransportLine&, const RawTransportLine&) = default;
};

struct TarnexTextDelta {
    std::string content;
    std::optional<std::string> turn_id;
    friend bool operator==(const TarnexTextDelta&, const TarnexTextDelta&) = default;
};

struct TarnexTextFinal {
    std::string content;
    std::optional<std::string> turn_id;
    friend bool operator==(const TarnexTextFinal&, const TarnexTextFinal&) = default;
};

struct TarnexToolUse {
    std::string tool_name;
    foundation::json::JsonValue tool_input;
    std::string call_id;
    friend bool operator==(const TarnexToolUse&, const TarnexToolUse&) = default;
};

struct TarnexToolResult {
    std::string call_id;
    std::string output;
    bool is_error = false;
    std::optional<std::uint64_t> duration_ms;
    std::optional<std::uint64_t> started_at_ms;
    friend bool operator==(const TarnexToolResult&, const TarnexToolResult&) = default;
};

struct TarnexSubagentSpawn {
    std::string subagent_id;
    std::string workdir;
    friend bool operator==(const TarnexSubagentSpawn&, const TarnexSubagentSpawn&) = default;
};

struct TarnexSubagentResult {
    std::string subagent_id;
    std::string status;
    std::vector<std::string> changed_files;
    std::string key_findings;
    std::string final_message;
    friend bool operator==(const TarnexSubagentResult&, const TarnexSubagentResult&) = default;
};

struct TarnexContextCompressed {
    std::uint64_t original_tokens = 0;
    std::uint64_t compressed_tokens = 0;
    std::uint64_t turns_summarized = 0;
    friend bool operator==(const TarnexContextCompressed&, const TarnexContextCompressed&) = default;
};

struct TarnexStepFinish {
    std::uint32_t iteration = 0;
    std::string finish_reason;
    friend bool operator==(const TarnexStepFinish&, const TarnexStepFinish&) = default;
};

/// The final answer of an agent program.
struct Result {
    std::string text;
    std::optional<foundation::json::JsonValue> structured;
    std::optional<std::string> session_id;
    friend bool operator==(const Result&, const Result&) = default;
};

struct SessionStarted {
    std::string session_id;
    friend bool operator==(const SessionStarted&, const SessionStarted&) = default;
};

struct Terminal {
    TerminalOutcome outcome = TerminalOutcome::Success;
    std::optional<std::string> reason;
    std::optional<std::string> message;
    std::optional<double> cost_usd;
    friend bool operator==(const Terminal&, const Terminal&) = default;
};

/// The run's output passed its limit: its events lack `bytes` bytes of the output lines. Past the
/// limit the events checks read (messages, tool calls and results) are still kept up to a second
/// bound; `checked_events_lost` says some of them passed that too.
struct OutputLeftOut {
    std::uint64_t bytes = 0;
    bool checked_events_lost = false;
    friend bool operator==(const OutputLeftOut&, const OutputLeftOut&) = default;
};

/// What the agent harness offered the model: backend, model, prompt, tools, skills and hooks.
struct HarnessSnapshot {
    std::string backend;
    std::optional<std::string> model;
    std::optional<std::string> system_prompt;
    std::vector<ToolDefinitionSnapshot> tools;
    std::vector<std::string> skills;
    std::vector<std::string> hooks;
    friend bool operator==(const HarnessSnapshot&, const HarnessSnapshot&) = default;
};

struct Hook {
    HookPhase phase = HookPhase::RunStart;
    std::string hook_name;
    HookAction action = HookAction::Observed;
    foundation::json::JsonValue payload;
    friend bool operator==(const Hook&, const Hook&) = default;
};

/// The kinds in their fixed order; a StreamMessage kind holds the record itself.
using AgentEventPayload =
    std::variant<JsonLine, RawLine, RawBytes, StreamMessage, ToolUse, ToolResult, TokenUsageLine, QuotaExceeded,
                 RawTransportLine, TarnexTextDelta, TarnexTextFinal, TarnexToolUse, TarnexToolResult,
                 TarnexSubagentSpawn, TarnexSubagentResult, TarnexContextCompressed, TarnexStepFinish, Result,
                 SessionStarted, Terminal, HarnessSnapshot, Hook, OutputLeftOut>;

struct PayloadKindNames {
    std::string_view name;  // as diagnostic text shows it
    std::string_view tag;   // the name in snake case, as traces show it
};

/// The name and tag of each kind, indexed like AgentEventPayload.
inline constexpr std::array<PayloadKindNames, 23> kPayloadKinds = {{
    {"JsonLine", "json_line"},
    {"RawLine", "raw_line"},
    {"RawBytes", "raw_bytes"},
    {"StreamMessage", "stream_message"},
    {"ToolUse", "tool_use"},
    {"ToolResult", "tool_result"},
    {"TokenUsageLine", "token_usage_line"},
    {"QuotaExceeded", "quota_exceeded"},
    {"RawTransportLine", "raw_transport_line"},
    {"TarnexTextDelta", "tarnex_text_delta"},
    {"TarnexTextFinal", "tarnex_text_final"},
    {"TarnexToolUse", "tarnex_tool_use"},
    {"TarnexToolResult", "tarnex_tool_result"},
    {"TarnexSubagentSpawn", "tarnex_subagent_spawn"},
    {"TarnexSubagentResult", "tarnex_subagent_result"},
    {"TarnexContextCompressed", "tarnex_context_compressed"},
    {"TarnexStepFinish", "tarnex_step_finish"},
    {"Result", "result"},
    {"SessionStarted", "session_started"},
    {"Terminal", "terminal"},
    {"HarnessSnapshot", "harness_snapshot"},
    {"Hook", "hook"},
    {"OutputLeftOut", "output_left_out"},
}};
static_assert(kPayloadKinds.size() == std::variant_size_v<AgentEventPayload>);

inline std::string_view payload_kind_name(const AgentEventPayload& payload) {
    return kPayloadKinds.at(payload.index()).name;
}

inline std::string_view payload_tag(const AgentEventPayload& payload) { return kPayloadKinds.at(payload.index()).tag; }

/// A one-line rendering for people: the kind name, then `{ field: value, ... }` in declaration
/// order or one unnamed value in parentheses. Readers treat it as opaque text.
std::string diagnostic_text(const AgentEventPayload& payload);

struct AgentEvent {
    std::string agent_key;  // "tarnex" for the built-in agent, else the runnable agent's key
    AgentEventPayload payload;
    std::uint64_t seq = 0;  // given by the producer, from 0 in its own order
    OutputStream stream = OutputStream::Stdout;
    friend bool operator==(const AgentEvent&, const AgentEvent&) = default;
};

/// `line` without a final "\r\n", else without a final "\n".
constexpr std::string_view without_line_ending(std::string_view line) {
    if (line.ends_with("\r\n")) return line.substr(0, line.size() - 2);
    if (line.ends_with('\n')) return line.substr(0, line.size() - 1);
    return line;
}

}  // namespace plumewise::agents::sdk::events
