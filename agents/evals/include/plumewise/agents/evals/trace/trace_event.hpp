#pragma once

// The records of a trial's trace: one per event the agent run reported, plus the trial runner's
// own `timeout`. Values held as JSON are `nlohmann::json` behind JsonValue, whose objects keep their
// keys in byte order, the order a trace shows them in.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "plumewise/agents/sdk/events/event_enums.hpp"
#include "plumewise/foundation/json/json_value.hpp"

namespace plumewise::agents::evals::trace {

/// An agent output line that is JSON.
struct RawJson {
    foundation::json::JsonValue data;
    bool operator==(const RawJson&) const = default;
};

/// An agent output line kept as text.
struct RawLine {
    std::string line;
    bool operator==(const RawLine&) const = default;
};

/// Agent output kept as bytes, in padded standard base64.
struct RawBytes {
    std::string b64;
    bool operator==(const RawBytes&) const = default;
};

struct Error {
    std::string message;
    bool operator==(const Error&) const = default;
};

/// The run hit its time limit; added by the trial runner.
struct Timeout {
    bool operator==(const Timeout&) const = default;
};

struct TokenUsageLine {
    foundation::json::JsonValue usage;
    std::string source;
    std::uint64_t raw_agent_line_seq = 0;
    bool operator==(const TokenUsageLine&) const = default;
};

struct Message {
    std::string text;
    std::string role;
    std::optional<std::string> kind;
    std::optional<std::string> phase;
    bool operator==(const Message&) const = default;
};

struct ToolUse {
    std::string call_id;
    std::string tool_name;
    foundation::json::JsonValue input;
    bool operator==(const ToolUse&) const = default;
};

struct ToolResult {
    std::string call_id;
    foundation::json::JsonValue output;
    bool is_error = false;
    std::optional<std::uint64_t> duration_ms;
    std::optional<std::int64_t> started_at_ms;
    bool operator==(const ToolResult&) const = default;
};

struct TraceToolDefinition {
    std::string name;
    std::optional<std::string> description;
    std::optional<foundation::json::JsonValue> input_schema;
    bool operator==(const TraceToolDefinition&) const = default;
};

struct HarnessSnapshot {
    std::string backend;
    std::optional<std::string> model;
    std::optional<std::string> system_prompt;
    std::vector<TraceToolDefinition> tools;
    std::vector<std::string> skills;
    std::vector<std::string> hooks;
    bool operator==(const HarnessSnapshot&) const = default;
};

struct Hook {
    std::string phase;
    std::string hook_name;
    std::string action;
    std::optional<foundation::json::JsonValue> payload;
    bool operator==(const Hook&) const = default;
};

/// "success" or "error", the same values as the run events'.
using TerminalOutcome = sdk::events::TerminalOutcome;

struct Terminal {
    TerminalOutcome outcome = TerminalOutcome::Success;
    std::optional<std::string> reason;
    std::optional<std::string> message;
    std::optional<double> cost_usd;
    bool operator==(const Terminal&) const = default;
};

/// An agent event without a record kind of its own, kept for people to read.
struct Unknown {
    std::string payload_type;
    std::string raw;
    bool operator==(const Unknown&) const = default;
};

/// The thirteen kinds, in the order of their tags in error texts.
using TracePayload = std::variant<RawJson, RawLine, RawBytes, Error, Timeout, TokenUsageLine, Message, ToolUse,
                                  ToolResult, HarnessSnapshot, Hook, Terminal, Unknown>;

struct TraceEvent {
    /// The event's number within its agent run.
    std::uint64_t seq = 0;
    TracePayload payload;
    bool operator==(const TraceEvent&) const = default;
};

}  // namespace plumewise::agents::evals::trace
