#pragma once

// The JSON an endpoint answers with: the body of an unstreamed reply and the payload of one
// streamed event. The readers are strict where it matters (a key given twice, counts that are not
// whole numbers, text after the document) and skip keys they do not know.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/agents/runtime/chat/chat_records.hpp"

namespace plumewise::agents::runtime::chat {

struct WireUsage {
    std::optional<std::uint64_t> prompt_tokens;
    std::optional<std::uint64_t> completion_tokens;
    std::optional<std::uint64_t> total_tokens;
};

struct WireFunctionCall {
    std::string name;
    std::string arguments;
};

struct WireToolCall {
    std::string id;
    std::optional<std::string> type;
    WireFunctionCall function;
};

struct WireFunctionCallDelta {
    std::optional<std::string> name;
    std::optional<std::string> arguments;
};

/// A streamed tool-call fragment; its "index" and "type" are not read: fragments are told apart
/// by their id alone.
struct WireToolCallDelta {
    std::optional<std::string> id;
    std::optional<WireFunctionCallDelta> function;
};

struct WireMessage {
    std::optional<std::string> content;
    std::optional<std::string> role;
    std::optional<std::vector<WireToolCall>> tool_calls;
};

struct WireDelta {
    std::optional<std::string> content;
    std::optional<std::string> role;
    std::optional<std::vector<WireToolCallDelta>> tool_calls;
};

struct WireChoice {
    std::optional<std::uint64_t> index;
    std::optional<WireMessage> message;
    std::optional<WireDelta> delta;
    std::optional<std::string> finish_reason;
};

struct WireResponse {
    std::optional<std::string> id;
    std::optional<std::string> model;
    std::vector<WireChoice> choices;  ///< required
    std::optional<WireUsage> usage;
};

struct WireSseChunk {
    std::optional<std::string> id;
    std::optional<std::string> model;
    std::optional<std::vector<WireChoice>> choices;
    std::optional<WireUsage> usage;
};

/// Each throws foundation::json::JsonReadError whose message ends with " at line L column C".
WireResponse read_wire_response(std::string_view body);
WireSseChunk read_wire_chunk(std::string_view payload);

/// The program's usage of a reply: missing counts are 0, the total stays as given; none without usage.
std::optional<LlmUsage> to_llm_usage(const std::optional<WireUsage>& usage);

}  // namespace plumewise::agents::runtime::chat
