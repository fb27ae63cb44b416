#pragma once

// The records that run events hold. JSON values are `nlohmann::json` behind JsonValue, whose
// objects keep their keys in ascending byte order whatever order they were built or received in.

#include <cstdint>
#include <optional>
#include <string>

#include "plumewise/agents/sdk/events/event_enums.hpp"
#include "plumewise/foundation/json/json_value.hpp"

namespace plumewise::agents::sdk::events {

/// One normalised message of an agent program's output.
struct StreamMessage {
    std::string text;
    StreamPhase phase = StreamPhase::Delta;
    StreamRole role = StreamRole::Assistant;
    StreamKind kind = StreamKind::Message;
    AgentSource source = AgentSource::Codex;
    std::uint64_t raw_line_seq = 0;  // seq of the raw output line the message was parsed from
    std::optional<std::string> turn_id;

    friend bool operator==(const StreamMessage&, const StreamMessage&) = default;
};

struct TokenUsage {
    std::uint64_t input_tokens = 0;
    std::uint64_t output_tokens = 0;
    std::optional<std::uint64_t> total_tokens;
    std::optional<std::uint64_t> cache_read_tokens;
    std::optional<std::uint64_t> cache_creation_tokens;
    std::optional<std::uint64_t> reasoning_tokens;

    friend bool operator==(const TokenUsage&, const TokenUsage&) = default;
};

struct QuotaExceededInfo {
    std::string agent_key;
    QuotaCategory category = QuotaCategory::Unknown;
    std::string raw_message;  // the agent's own words about the limit

    friend bool operator==(const QuotaExceededInfo&, const QuotaExceededInfo&) = default;
};

/// One tool as the agent harness offered it to the model.
struct ToolDefinitionSnapshot {
    std::string name;
    std::optional<std::string> description;
    foundation::json::JsonValue input_schema;

    friend bool operator==(const ToolDefinitionSnapshot&, const ToolDefinitionSnapshot&) = default;
};

}  // namespace plumewise::agents::sdk::events
