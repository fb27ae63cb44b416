#include "plumewise/agents/runtime/chat/sse_decoder.hpp"

#include <gtest/gtest.h>

#include "plumewise/agents/runtime/chat/vessoy_error.hpp"

namespace plumewise::agents::runtime::chat {
namespace {

using Events = std::vector<StreamEvent>;

std::string decode_failure(std::string_view body) {
    try {
        decode_sse_body(body);
    } catch (const VessoyError& error) {
        return error.what();
    }
    return "no error";
}

TEST(SseDecoder, DecodesBodiesLineByLine) {
    struct Case {
        std::string name;
        std::string body;
        Events expected;
    };
    const LlmUsage usage{.input_tokens = 3, .output_tokens = 1, .total_tokens = 4};
    const std::vector<Case> cases = {
        {"nothing after the end marker is read",
         "data: {\"choices\":[{\"delta\":{\"content\":\"hi\"}}]}\n\ndata: [DONE]\ndata: garbage\n", {TextDelta{"hi"}}},
        {"carriage returns and a last line without a feed",
         "data: {\"choices\":[{\"delta\":{\"content\":\"a\"}}]}\r\n\r\ndata:{\"choices\":[{\"delta\":{\"content\":\"b\"}}]}",
         {TextDelta{"a"}, TextDelta{"b"}}},
        {"comments, event names, ids and retry times give nothing",
         ": keep-alive\nevent: message\nid: 7\nretry: 10\ndata: {\"choices\":[{\"delta\":{\"content\":\"x\"}}]}\n",
         {TextDelta{"x"}}},
        {"empty texts give no events",
         "data: {\"choices\":[{\"delta\":{\"content\":\"\"},\"finish_reason\":\"\"}]}\n", {}},
        {"usage first, then each choice in order: finish, text, calls",
         "data: {\"usage\":{\"prompt_tokens\":3,\"completion_tokens\":1,\"total_tokens\":4},\"choices\":["
         "{\"finish_reason\":\"stop\",\"delta\":{\"content\":\"one\"}},{\"delta\":{\"content\":\"two\"}}]}\n",
         {Usage{usage}, Finish{"stop"}, TextDelta{"one"}, TextDelta{"two"}}},
        {"a final chunk with no choices and a usage",
         "data: {\"choices\":[],\"usage\":{}}\n", {Usage{LlmUsage{}}}},
        {"a null usage and no choices",
         "data: {\"usage\":null}\n", {}},
        {"an error object alone gives nothing",
         "data: {\"error\":{\"message\":\"overloaded\"}}\n", {}},
        {"a plain JSON reply is no data line",
         "{\"choices\":[{\"message\":{\"content\":\"hi\"}}]}", {}},
        {"tool-call fragments: without a function nothing, an empty id continues",
         "data: {\"choices\":[{\"delta\":{\"tool_calls\":[{\"id\":\"c1\"},"
         "{\"index\":0,\"id\":\"c1\",\"type\":\"function\",\"function\":{\"name\":\"f\",\"arguments\":\"{\\\"a\"}}]}}]}\n"
         "data: {\"choices\":[{\"delta\":{\"tool_calls\":[{\"id\":\"\",\"function\":{\"arguments\":\"\\\":1}\"}}]}}]}\n",
         {ToolCallDelta{"c1", "f", "{\"a"}, ToolCallDelta{"", "", "\":1}"}}},
        {"an empty body", "", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(decode_sse_body(c.body), c.expected) << c.name;
}

TEST(SseDecoder, NamesTheLineOfABadChunk) {
    struct Case {
        std::string body;
        std::string expected_start;
    };
    const std::vector<Case> cases = {
        {": comment\nevent: delta\n\ndata: {\"choices\":[}\n",
         "E_VESSOY_STREAM_PROTOCOL: invalid stream event at line 4: JSON parse error: syntax error"},
        {"data:  [DONE]\n", "E_VESSOY_STREAM_PROTOCOL: invalid stream event at line 1: JSON parse error: "},
        {"data: {\"choices\":[{\"index\":-1}]}\n",
         "E_VESSOY_STREAM_PROTOCOL: invalid stream event at line 1: JSON parse error: invalid value: integer `-1`"},
        {"data: {\"id\":\"a\",\"id\":\"b\"}\n",
         "E_VESSOY_STREAM_PROTOCOL: invalid stream event at line 1: JSON parse error: duplicate field `id` at line 1 column "},
    };
    for (const Case& c : cases) EXPECT_TRUE(decode_failure(c.body).starts_with(c.expected_start)) << decode_failure(c.body);
}

TEST(SseDecoder, StopsCountingOnceDone) {
    SseDecoderState state;
    EXPECT_EQ(decode_sse_stream(state, "data: [DONE]"), std::nullopt);
    EXPECT_EQ(decode_sse_stream(state, "data: not json"), std::nullopt);
    EXPECT_EQ(state.line, 1u);
    EXPECT_TRUE(state.done);
}

}  // namespace
}  // namespace plumewise::agents::runtime::chat
