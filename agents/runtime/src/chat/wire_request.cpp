/*
 * Writes a chat request as the compact JSON body that is posted to the endpoint. Small builders
 * turn messages, tool calls and tool definitions into ordered objects, and the serializer puts
 * them together, so the order of the assignments is the order of the keys in the output. Optional
 * values that are not set leave their key out instead of writing null. Strings with invalid UTF-8
 * do not make the dump throw; the bad bytes are replaced.
 */
#include "plumewise/agents/runtime/chat/wire_request.hpp"

#include <nlohmann/json.hpp>

namespace plumewise::agents::runtime::chat {

namespace {

// Typed records keep their declared key order; generic values (schemas) keep nlohmann's sorted
// order when they are copied in.
using Ordered = nlohmann::ordered_json;

Ordered tool_call_object(const MessageToolCall& call) {
    Ordered function;
    function["name"] = call.function.name;
    // Written as a JSON string, so the argument text is escaped as a whole and does not become a
    // nested object.
    function["arguments"] = call.function.arguments;
    Ordered object;
    object["id"] = call.id;
    object["type"] = call.type;
    object["function"] = std::move(function);
    return object;
}

// Tests presence, not content: an empty text is still written as "" and an empty list of calls as
// [].
Ordered message_object(const LlmMessage& message) {
    Ordered object;
    object["role"] = message.role;
    if (message.content) object["content"] = *message.content;
    if (message.tool_calls) {
        Ordered calls = Ordered::array();
        for (const MessageToolCall& call : *message.tool_calls) calls.push_back(tool_call_object(call));
        object["tool_calls"] = std::move(calls);
    }
    if (message.tool_call_id) object["tool_call_id"] = *message.tool_call_id;
    return object;
}

// Shared by the request body and serialize_messages, so both give the same text for the same
// messages.
Ordered messages_array(const std::vector<LlmMessage>& messages) {
    Ordered array = Ordered::array();
    for (const LlmMessage& message : messages) array.push_back(message_object(message));
    return array;
}

Ordered tool_object(const ToolDefinition& tool) {
    Ordered function;
    function["name"] = tool.function.name;
    if (tool.function.description) function["description"] = *tool.function.description;
    function["parameters"] = Ordered(tool.function.parameters.get());
    Ordered object;
    object["type"] = tool.type;
    object["function"] = std::move(function);
    return object;
}

// Compact, UTF-8 as it is, lower-case \u00xx escapes, "/" unescaped, NaN and infinities as null.
std::string compact(const Ordered& value) { return value.dump(-1, ' ', false, Ordered::error_handler_t::replace); }

}  // namespace

std::string serialize_chat_request(const ChatRequest& request, CallKind kind) {
    Ordered body;
    body["model"] = request.model;
    body["messages"] = messages_array(request.messages);
    // Without tools the key is left out rather than sent as an empty list.
    if (!request.tools.empty()) {
        Ordered tools = Ordered::array();
        for (const ToolDefinition& tool : request.tools) tools.push_back(tool_object(tool));
        body["tools"] = std::move(tools);
    }
    // These test whether a value was set, so a temperature of 0 is still sent.
    if (request.temperature) body["temperature"] = *request.temperature;
    if (request.top_p) body["top_p"] = *request.top_p;
    if (request.max_tokens) body["max_tokens"] = *request.max_tokens;
    // Written for both kinds of call, so the choice never rests on the endpoint's default.
    body["stream"] = kind == CallKind::Streamed;
    // Asks a streaming endpoint to report token usage, which otherwise may not appear in the
    // chunks at all.
    if (kind == CallKind::Streamed) body["stream_options"] = Ordered{{"include_usage", true}};
    return compact(body);
}

std::string serialize_messages(const std::vector<LlmMessage>& messages) { return compact(messages_array(messages)); }

}  // namespace plumewise::agents::runtime::chat
