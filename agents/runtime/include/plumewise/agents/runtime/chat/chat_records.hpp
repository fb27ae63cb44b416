#pragma once

// The records of one chat call: what the callers hand to the client and what it gives back.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "plumewise/foundation/json/json_value.hpp"

namespace plumewise::agents::runtime::chat {

struct MessageToolCallFunction {
    std::string name;
    std::string arguments;  ///< the arguments' JSON text exactly as the model produced it

    friend bool operator==(const MessageToolCallFunction&, const MessageToolCallFunction&) = default;
};

struct MessageToolCall {
    std::string id;
    std::string type = "function";
    MessageToolCallFunction function;

    friend bool operator==(const MessageToolCall&, const MessageToolCall&) = default;
};

/// One chat message; absent fields are left out of the written body.
struct LlmMessage {
    std::string role;  ///< "system", "user", "assistant" or "tool"
    std::optional<std::string> content;
    std::optional<std::vector<MessageToolCall>> tool_calls;
    std::optional<std::string> tool_call_id;

    friend bool operator==(const LlmMessage&, const LlmMessage&) = default;
};

struct FunctionDefinition {
    std::string name;
    std::optional<std::string> description;
    foundation::json::JsonValue parameters;  ///< a JSON Schema; written with its keys in ascending order

    friend bool operator==(const FunctionDefinition&, const FunctionDefinition&) = default;
};

struct ToolDefinition {
    std::string type = "function";
    FunctionDefinition function;

    friend bool operator==(const ToolDefinition&, const ToolDefinition&) = default;
};

/// The input of one call.
struct ChatRequest {
    std::string model;
    std::string base_url;  ///< the endpoint base; the client appends "/chat/completions"
    std::string api_key;
    std::vector<LlmMessage> messages;
    std::vector<ToolDefinition> tools;
    std::optional<double> temperature;
    std::optional<double> top_p;
    std::optional<std::uint32_t> max_tokens;
    bool stream = false;  ///< which call the driver makes; the body's own key follows the call
    /// The call is given up at this moment at the latest (a run's time limit), whatever the
    /// client's own limit.
    std::optional<std::chrono::steady_clock::time_point> deadline;

    friend bool operator==(const ChatRequest&, const ChatRequest&) = default;
};

/// The token usage of one model reply.
struct LlmUsage {
    std::uint64_t input_tokens = 0;
    std::uint64_t output_tokens = 0;
    std::optional<std::uint64_t> total_tokens;

    friend bool operator==(const LlmUsage&, const LlmUsage&) = default;
};

struct ModelToolCall {
    std::string id;
    std::string name;
    std::string arguments;

    friend bool operator==(const ModelToolCall&, const ModelToolCall&) = default;
};

/// The result of the unstreamed call.
struct ChatReply {
    std::optional<LlmUsage> usage;
    std::vector<ModelToolCall> tool_calls;
    std::optional<std::string> content;
    std::optional<std::string> finish_reason;
    std::optional<std::string> model;  ///< the model name the endpoint reported
};

/// The decoded events of a streamed reply.
struct TextDelta {
    std::string text;
    friend bool operator==(const TextDelta&, const TextDelta&) = default;
};
/// A non-empty id starts a new call; an empty one continues the current one.
struct ToolCallDelta {
    std::string id;
    std::string name;
    std::string arguments;
    friend bool operator==(const ToolCallDelta&, const ToolCallDelta&) = default;
};
struct Usage {
    LlmUsage usage;
    friend bool operator==(const Usage&, const Usage&) = default;
};
struct Finish {
    std::string finish_reason;
    friend bool operator==(const Finish&, const Finish&) = default;
};
using StreamEvent = std::variant<TextDelta, ToolCallDelta, Usage, Finish>;

}  // namespace plumewise::agents::runtime::chat
