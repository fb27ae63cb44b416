/*
 * Reads the endpoint's JSON, either a complete reply or one chunk of a stream, into typed wire
 * records. Each reader declares the keys of one JSON object together with the fields that receive
 * them, then calls read() last, and nested objects are handled by passing another reader along.
 * The two entry points run their reader inside read_located, and their callers catch
 * JsonReadError. Token usage is converted separately into the form the rest of the runtime uses.
 */
#include "plumewise/agents/runtime/chat/wire_reply.hpp"

#include "plumewise/foundation/json/json_record.hpp"

namespace plumewise::agents::runtime::chat {

namespace {

using foundation::json::list_of;
using foundation::json::RecordReader;
using Json = nlohmann::json;

// Every counter is optional, so a usage object with only some of them is still accepted;
// to_llm_usage settles what a missing one means.
WireUsage read_usage(const Json& value) {
    WireUsage usage;
    RecordReader record(value, "struct WireUsage");
    record.optional("prompt_tokens", usage.prompt_tokens);
    record.optional("completion_tokens", usage.completion_tokens);
    record.optional("total_tokens", usage.total_tokens);
    record.read();
    return usage;
}

// In a complete reply a call without a name or arguments cannot be carried out, so both are
// required here, unlike in the delta below.
WireFunctionCall read_function_call(const Json& value) {
    WireFunctionCall function;
    RecordReader record(value, "struct WireFunctionCall");
    record.required("name", function.name);
    record.required("arguments", function.arguments);
    record.read();
    return function;
}

// The id and the function are required because reply_of passes them on for each call; the type may
// be missing.
WireToolCall read_tool_call(const Json& value) {
    WireToolCall call;
    RecordReader record(value, "struct WireToolCall");
    record.required("id", call.id);
    record.optional("type", call.type);
    record.required("function", call.function, read_function_call);
    record.read();
    return call;
}

// A streamed call arrives in pieces, and one piece may bring the name and later ones only more of
// the arguments, so neither key can be demanded.
WireFunctionCallDelta read_function_delta(const Json& value) {
    WireFunctionCallDelta function;
    RecordReader record(value, "struct WireFunctionCallDelta");
    record.optional("name", function.name);
    record.optional("arguments", function.arguments);
    record.read();
    return function;
}

// The id is optional for the same reason: a later piece of a call may come without it.
WireToolCallDelta read_tool_call_delta(const Json& value) {
    WireToolCallDelta call;
    RecordReader record(value, "struct WireToolCallDelta");
    record.optional("id", call.id);
    record.optional("function", call.function, read_function_delta);
    record.read();
    return call;
}

// A complete reply's message and a chunk's delta share their keys; only the call records differ.
template <class Message, class ReadCall>
Message read_message(const Json& value, std::string_view expected, ReadCall read_call) {
    // The expected name is a parameter because one body serves two record types. Message must have
    // content, role and tool_calls, and read_call must return the element type of its tool_calls.
    Message message;
    RecordReader record(value, expected);
    record.optional("content", message.content);
    record.optional("role", message.role);
    record.optional("tool_calls", message.tool_calls, list_of(read_call));
    record.read();
    return message;
}

// One reader serves both forms: a complete reply fills the message and a chunk fills the delta.
// Both are optional, so neither form is refused for lacking the other's key, and reply_of has to
// check for a missing message.
WireChoice read_choice(const Json& value) {
    WireChoice choice;
    RecordReader record(value, "struct WireChoice");
    record.optional("index", choice.index);
    record.optional("message", choice.message, [](const Json& message) {
        return read_message<WireMessage>(message, "struct WireMessage", read_tool_call);
    });
    record.optional("delta", choice.delta, [](const Json& delta) {
        return read_message<WireDelta>(delta, "struct WireDelta", read_tool_call_delta);
    });
    record.optional("finish_reason", choice.finish_reason);
    record.read();
    return choice;
}

}  // namespace

// The choices key must be there, though its list may be empty; reply_of then returns a reply
// without content.
WireResponse read_wire_response(std::string_view body) {
    return foundation::json::read_located(body, [](const Json& value) {
        WireResponse response;
        RecordReader record(value, "struct WireResponse");
        record.optional("id", response.id);
        record.optional("model", response.model);
        record.required("choices", response.choices, list_of(read_choice));
        record.optional("usage", response.usage, read_usage);
        record.read();
        return response;
    });
}

// The decoder comes here only for payloads its quick reader did not take, so this reader has the
// last word on whether a chunk is valid. Choices are optional, unlike in a complete reply, which
// lets a chunk that carries only usage through.
WireSseChunk read_wire_chunk(std::string_view payload) {
    return foundation::json::read_located(payload, [](const Json& value) {
        WireSseChunk chunk;
        RecordReader record(value, "struct WireSseChunk");
        record.optional("id", chunk.id);
        record.optional("model", chunk.model);
        record.optional("choices", chunk.choices, list_of(read_choice));
        record.optional("usage", chunk.usage, read_usage);
        record.read();
        return chunk;
    });
}

// No usage object stays no usage, which keeps "not reported" apart from zero. Within one, a
// missing input or output count becomes 0, but a missing total stays missing and is not summed: 12
// prompt tokens alone give input 12, output 0 and no total.
std::optional<LlmUsage> to_llm_usage(const std::optional<WireUsage>& usage) {
    if (!usage) return std::nullopt;
    return LlmUsage{.input_tokens = usage->prompt_tokens.value_or(0),
                    .output_tokens = usage->completion_tokens.value_or(0),
                    .total_tokens = usage->total_tokens};
}

}  // namespace plumewise::agents::runtime::chat
