/*
 * Checks the JSON written for a chat request byte for byte rather than as parsed values, which
 * pins the key order, the keys that are left out, the number forms and the escapes. request_with
 * makes a minimal request and lets each case change it; serialize_chat_request then writes it for
 * a given CallKind. The last test ties serialize_messages to the `messages` array of the body.
 */
#include "plumewise/agents/runtime/chat/wire_request.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <nlohmann/json.hpp>

namespace plumewise::agents::runtime::chat {
namespace {

// Starts from the fields that every case shares and lets the callback change them in place. The
// address and the key are not part of the body, so none of the expected texts shows them.
ChatRequest request_with(const std::function<void(ChatRequest&)>& change) {
    ChatRequest request{.model = "m", .base_url = "http://unused", .api_key = "k"};
    change(request);
    return request;
}

// Sets no tool calls and no call id, so neither key is written for such a message.
LlmMessage text_message(std::string role, std::string content) {
    return LlmMessage{.role = std::move(role), .content = std::move(content)};
}

TEST(ChatRequestWriter, WritesTheExactBytes) {
    struct Case {
        std::string name;
        ChatRequest request;
        // Decides the `stream` value, whatever the request's own flag says. Streamed also adds
        // `stream_options`, which asks the service to send the token usage along with the stream.
        CallKind kind;
        std::string expected;
    };
    // The arguments are a string that happens to hold JSON. They are written as a JSON string, so
    // their quotes get escaped: `{"path":"a"}` becomes `"{\"path\":\"a\"}"`.
    const MessageToolCall call{.id = "c1", .function = {.name = "read_file", .arguments = R"({"path":"a"})"}};
    const std::vector<Case> cases = {
        {"unstreamed without tools", request_with([](ChatRequest&) {}), CallKind::Unstreamed,
         R"({"model":"m","messages":[],"stream":false})"},
        {"streamed asks for usage", request_with([](ChatRequest&) {}), CallKind::Streamed,
         R"({"model":"m","messages":[],"stream":true,"stream_options":{"include_usage":true}})"},
        {"the request's own stream flag plays no part", request_with([](ChatRequest& r) { r.stream = true; }),
         CallKind::Unstreamed, R"({"model":"m","messages":[],"stream":false})"},
        {"message roles and their keys",
         request_with([&](ChatRequest& r) {
             // Absent and empty differ: the assistant message that only has calls gets no
             // `content` key, while the user's empty text is written as `""`.
             r.messages = {text_message("system", "s"),
                           LlmMessage{.role = "assistant", .tool_calls = std::vector<MessageToolCall>{call}},
                           LlmMessage{.role = "tool", .content = "ok", .tool_call_id = "c1"},
                           text_message("assistant", "done"), text_message("user", "")};
         }),
         CallKind::Unstreamed,
         R"({"model":"m","messages":[{"role":"system","content":"s"},)"
         R"({"role":"assistant","tool_calls":[{"id":"c1","type":"function","function":{"name":"read_file","arguments":"{\"path\":\"a\"}"}}]},)"
         R"({"role":"tool","content":"ok","tool_call_id":"c1"},{"role":"assistant","content":"done"},)"
         R"({"role":"user","content":""}],"stream":false})"},
        {"an empty list of calls is still written",
         request_with([](ChatRequest& r) { r.messages = {LlmMessage{.role = "assistant", .tool_calls = std::vector<MessageToolCall>{}}}; }),
         CallKind::Unstreamed, R"({"model":"m","messages":[{"role":"assistant","tool_calls":[]}],"stream":false})"},
        {"schema keys ascend; absent and empty descriptions",
         request_with([](ChatRequest& r) {
             // nlohmann::json keeps object keys sorted, so `type`, `properties`, `required` come
             // out as `properties`, `required`, `type`. The keys around the schema follow the
             // writer's own order instead, with `type` before `function`.
             const nlohmann::json schema = nlohmann::json::parse(
                 R"({"type":"object","properties":{"path":{"type":"string"}},"required":["path"]})");
             // The first tool leaves the description unset and gets no such key; the second sets
             // it to an empty string, which is written.
             r.tools = {ToolDefinition{.function = {.name = "a", .parameters = schema}},
                        ToolDefinition{.function = {.name = "b", .description = "", .parameters = nlohmann::json::object()}}};
         }),
         CallKind::Unstreamed,
         R"({"model":"m","messages":[],"tools":[)"
         R"({"type":"function","function":{"name":"a","parameters":{"properties":{"path":{"type":"string"}},"required":["path"],"type":"object"}}},)"
         R"({"type":"function","function":{"name":"b","description":"","parameters":{}}}],"stream":false})"},
        {"sampling settings in order, floats in their shortest form",
         request_with([](ChatRequest& r) {
             // 1.0 keeps its `.0`, and 0.2 is written without the extra digits of its binary
             // value. The body's order is fixed as temperature, top_p, max_tokens, all before
             // `stream`.
             r.temperature = 1.0;
             r.top_p = 0.2;
             r.max_tokens = 4096;
         }),
         CallKind::Unstreamed, R"({"model":"m","messages":[],"temperature":1.0,"top_p":0.2,"max_tokens":4096,"stream":false})"},
        {"a temperature that is not a number is null",
         request_with([](ChatRequest& r) {
             // JSON has no form for NaN or infinity. The key stays and its value becomes null,
             // which keeps the body valid JSON.
             r.temperature = std::nan("");
             r.top_p = INFINITY;
         }),
         CallKind::Unstreamed, R"({"model":"m","messages":[],"temperature":null,"top_p":null,"stream":false})"},
        {"string escapes",
         request_with([](ChatRequest& r) { r.messages = {text_message("user", "a/b \"q\" \\ \b\t\n\f\r \x01\x1f é ☃")}; }),
         CallKind::Unstreamed,
         "{\"model\":\"m\",\"messages\":[{\"role\":\"user\",\"content\":\"a/b \\\"q\\\" \\\\ \\b\\t\\n\\f\\r \\u0001\\u001f é ☃\"}],\"stream\":false}"},
        {"bytes that are not UTF-8 become U+FFFD",
         request_with([](ChatRequest& r) { r.messages = {text_message("user", "a\xff")}; }), CallKind::Unstreamed,
         "{\"model\":\"m\",\"messages\":[{\"role\":\"user\",\"content\":\"a\xEF\xBF\xBD\"}],\"stream\":false}"},
    };
    for (const Case& c : cases) EXPECT_EQ(serialize_chat_request(c.request, c.kind), c.expected) << c.name;
}

TEST(ChatRequestWriter, WritesMessagesAloneAsInTheBody) {
    const std::vector<LlmMessage> messages = {text_message("user", "hi"),
                                              LlmMessage{.role = "tool", .content = "r", .tool_call_id = "c"}};
    EXPECT_EQ(serialize_messages(messages), R"([{"role":"user","content":"hi"},{"role":"tool","content":"r","tool_call_id":"c"}])");
    const std::string body = serialize_chat_request(ChatRequest{.model = "m", .messages = messages}, CallKind::Unstreamed);
    // The array must occur unchanged inside the body, so whatever is measured or compared on the
    // messages alone also holds for the request.
    EXPECT_NE(body.find(serialize_messages(messages)), std::string::npos);
}

}  // namespace
}  // namespace plumewise::agents::runtime::chat
