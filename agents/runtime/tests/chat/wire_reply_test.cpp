/*
 * Checks how the JSON of a chat reply is read into plain structs, for a whole reply and for one
 * streamed chunk, and how its usage becomes an LlmUsage. The two readers differ in strictness:
 * read_wire_response refuses a reply whose `choices` is missing or null, while read_wire_chunk
 * takes both as absent. Refusals are compared as whole messages with their position, so a change
 * in wording or in column counting shows up here.
 */
#include "plumewise/agents/runtime/chat/wire_reply.hpp"

#include <gtest/gtest.h>

#include "plumewise/foundation/json/json_record.hpp"

namespace plumewise::agents::runtime::chat {
namespace {

// Catches only the reader's own error type. An accepted reply gives "no error", which no case
// expects.
std::string response_failure(std::string_view body) {
    try {
        read_wire_response(body);
    } catch (const foundation::json::JsonReadError& failure) {
        return failure.what();
    }
    return "no error";
}

TEST(WireReplyReader, ReadsRepliesLeniently) {
    const WireResponse reply = read_wire_response(
        R"({"id":"r","model":"m1","extra":{"x":[1]},"choices":[{"index":0,"message":{"role":"assistant","content":null,)"
        R"("tool_calls":[{"id":"c1","type":"function","function":{"name":"f","arguments":"{}"}}]},"finish_reason":"tool_calls"}],)"
        R"("usage":{"prompt_tokens":10}})");
    EXPECT_EQ(reply.model, "m1");
    // ASSERT leaves the test on a mismatch, because the lines below index into the list and look
    // inside the optional message.
    ASSERT_EQ(reply.choices.size(), 1u);
    ASSERT_TRUE(reply.choices[0].message.has_value());
    EXPECT_FALSE(reply.choices[0].message->content.has_value()) << "null content is absent";
    ASSERT_EQ(reply.choices[0].message->tool_calls->size(), 1u);
    EXPECT_EQ((*reply.choices[0].message->tool_calls)[0].function.name, "f");
    // Counts that the reply leaves out keep their defaults; the total is not worked out from the
    // 10 input tokens.
    EXPECT_EQ(to_llm_usage(reply.usage), (LlmUsage{.input_tokens = 10, .output_tokens = 0}));

    EXPECT_FALSE(to_llm_usage(read_wire_response(R"({"choices":[],"usage":null})").usage).has_value());
    // This is 2^64 - 1, the largest unsigned 64-bit value. It must be read as an integer, since a
    // double would round it up to 2^64.
    EXPECT_EQ(to_llm_usage(read_wire_response(R"({"choices":[],"usage":{"total_tokens":18446744073709551615}})").usage),
              (LlmUsage{.total_tokens = 18446744073709551615ULL}));
}

TEST(WireReplyReader, ReadsChunksWithEveryKeyOptional) {
    EXPECT_FALSE(read_wire_chunk("{}").choices.has_value());
    EXPECT_FALSE(read_wire_chunk(R"({"choices":null})").choices.has_value());
    const WireSseChunk chunk = read_wire_chunk(
        R"({"choices":[{"delta":{"tool_calls":[{"index":3,"id":"c9","type":"function","function":{"arguments":"{\"a\""}}]}}]})");
    const WireToolCallDelta& call = (*chunk.choices->at(0).delta->tool_calls)[0];
    EXPECT_EQ(call.id, "c9");
    // A fragment may bring arguments without a name, whereas a whole reply is refused when a
    // function lacks its arguments.
    EXPECT_FALSE(call.function->name.has_value());
    // Arguments stay text and are not parsed, so a piece that is not complete JSON is fine.
    EXPECT_EQ(call.function->arguments, R"({"a")");
}

TEST(WireReplyReader, RefusesWhatTheFormatForbidsAndSaysWhere) {
    struct Case {
        std::string body;
        // Columns count from 1 within the line and name the last character of the token that
        // caused the refusal. `{"model":"m"}` is 13 characters long and its missing field is
        // noticed at the closing brace, hence column 13; a duplicate key is reported at its
        // closing quote, column 23. A line feed starts the count anew.
        std::string expected;
    };
    // The form of a number matters, not just its value: `1e2` is refused as the floating point
    // 100.0 although it is whole, and 2^64, one past the largest allowed count, is likewise seen
    // as a floating point.
    const std::vector<Case> cases = {
        {R"({"model":"m"})", "missing field `choices` at line 1 column 13"},
        {R"({"choices":null})", "invalid type: null, expected a sequence at line 1 column 15"},
        {R"({"choices":[],"choices":[]})", "duplicate field `choices` at line 1 column 23"},
        {R"({"choices":[],"usage":{"prompt_tokens":-1}})", "invalid value: integer `-1`, expected an unsigned 64-bit integer at line 1 column 41"},
        {R"({"choices":[],"usage":{"prompt_tokens":1.5}})", "invalid type: floating point `1.5`, expected an unsigned 64-bit integer at line 1 column 42"},
        {R"({"choices":[],"usage":{"prompt_tokens":1e2}})", "invalid type: floating point `100.0`, expected an unsigned 64-bit integer at line 1 column 42"},
        {R"({"choices":[],"usage":{"completion_tokens":18446744073709551616}})",
         "invalid type: floating point `1.8446744073709552e+19`, expected an unsigned 64-bit integer at line 1 column 63"},
        {"{\"choices\":[\n{\"index\":\"0\"}]}", "invalid type: string \"0\", expected an unsigned 64-bit integer at line 2 column 12"},
        {R"({"choices":[{"message":{"tool_calls":[{"id":"c","function":{"name":"f"}}]}}]})",
         "missing field `arguments` at line 1 column 71"},
        {R"({"choices":[]} x)", "syntax error while parsing value - invalid literal; last read: '\"choices\":[]} x'; expected end of input at line 1 column 16"},
        {"", "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal at line 1 column 1"},
    };
    for (const Case& c : cases) EXPECT_EQ(response_failure(c.body), c.expected) << c.body;
}

}  // namespace
}  // namespace plumewise::agents::runtime::chat
