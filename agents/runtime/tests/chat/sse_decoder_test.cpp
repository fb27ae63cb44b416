/*
 * Checks how the body of a streamed chat reply is turned into events: texts, tool-call fragments,
 * finish reasons and token usage. Bodies go through decode_sse_body in two forms, one that returns
 * the events as a list and one that hands each to a visitor; the last test feeds decode_sse_stream
 * line by line with a state that lives across calls. Most tests are tables that pair a body with
 * its events or with the start of its error message. Bodies built from text_line share one frame
 * around the text, so that chunks which break the pattern can be placed among alike ones.
 */
#include "plumewise/agents/runtime/chat/sse_decoder.hpp"

#include <gtest/gtest.h>

#include "plumewise/agents/runtime/chat/vessoy_error.hpp"

namespace plumewise::agents::runtime::chat {
namespace {

using Events = std::vector<StreamEvent>;

// Turns the outcome into text that a table can compare. A body that decodes gives "no error",
// which starts like none of the expected messages; an exception of another type passes through and
// fails the test.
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
    // The wire's prompt_tokens and completion_tokens arrive as input_tokens and output_tokens.
    const LlmUsage usage{.input_tokens = 3, .output_tokens = 1, .total_tokens = 4};
    // `data: garbage` would be an error if it were read, so the first case proves that `[DONE]`
    // ends the reading. The space after `data:` may be missing. An empty usage object still gives
    // a Usage event with default counts, while a null one gives none. In the tool-call case the
    // entry without a function is dropped, and the two kept fragments hold `{"a` and `":1}`, which
    // put together read `{"a":1}`.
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
        // Compared as a prefix only, which leaves the column and the rest of the JSON reader's
        // wording open.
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

// The text goes in between the quotes as it is, without escaping. A caller can therefore pass JSON
// escapes, raw bytes that JSON forbids, or a quote that closes the string early. The line end is
// left to the caller, which picks the feed, the carriage return or neither.
std::string text_line(std::string_view text) {
    return "data: {\"id\":\"c\",\"choices\":[{\"index\":0,\"delta\":{\"content\":\"" + std::string(text) +
           "\"}}]}";
}

// However alike the lines are, the events must be those that each chunk gives when read by itself.
TEST(SseDecoder, DecodesLongRunsOfAlikeChunks) {
    struct Case {
        std::string name;
        std::string body;
        Events expected;
    };
    // In the third case the inserted text closes the first choice and opens another, so one line
    // holds a choice with text `b` and finish `stop`, then one with text `c`; the finish comes out
    // before its own text. In the last case substr cuts off the closing brace so that a usage can
    // follow: the line starts like its neighbour and differs only after the text, and the Usage
    // must come before `b`.
    const std::vector<Case> cases = {
        {"texts with escapes, an empty one among them",
         text_line("a") + "\n\n" + text_line(R"(\"b\"\n)") + "\n\n" + text_line("") + "\n\n" + text_line(R"(\u00e9)") + "\n",
         {TextDelta{"a"}, TextDelta{"\"b\"\n"}, TextDelta{"\xC3\xA9"}}},
        {"carriage returns, comments and a last line without a feed",
         text_line("a") + "\r\n\r\n: ping\r\n" + text_line("b") + "\r\n" + text_line("c"),
         {TextDelta{"a"}, TextDelta{"b"}, TextDelta{"c"}}},
        {"a text that closes early changes what the chunk says",
         text_line("a") + "\n" + text_line(R"(b"},"finish_reason":"stop"},{"delta":{"content":"c)") + "\n",
         {TextDelta{"a"}, Finish{"stop"}, TextDelta{"b"}, TextDelta{"c"}}},
        {"a chunk alike but for its end",
         text_line("a") + "\n" + text_line("b").substr(0, text_line("b").size() - 1) + ",\"usage\":{}}\n",
         {TextDelta{"a"}, Usage{LlmUsage{}}, TextDelta{"b"}}},
    };
    for (const Case& c : cases) EXPECT_EQ(decode_sse_body(c.body), c.expected) << c.name;
}

// A visitor that only looks at each event leaves its text in place, and the decoder reuses that
// text's room for the next one: each visit must still see its own line's text and nothing else.
TEST(SseDecoder, GivesEachTextAloneToAVisitorThatOnlyLooks) {
    // Far longer than the texts after it, so a leftover tail would show if the reused room were
    // not cut to the new length.
    const std::string long_text(200, 'x');
    struct Case {
        std::string name;
        std::string body;
        Events expected;
    };
    const std::vector<Case> cases = {
        {"a long text, then shorter ones",
         text_line(long_text) + "\n\n" + text_line("ab") + "\n\n" + text_line("c") + "\n",
         {TextDelta{long_text}, TextDelta{"ab"}, TextDelta{"c"}}},
        {"escaped and multi-byte texts after plain ones",
         text_line("plain text") + "\n" + text_line(R"(\"q\"\t)") + "\n" + text_line("\xC3\xA9t\xC3\xA9") + "\n" +
             text_line(R"(\uD83D\uDE00)") + "\n",
         {TextDelta{"plain text"}, TextDelta{"\"q\"\t"}, TextDelta{"\xC3\xA9t\xC3\xA9"}, TextDelta{"\xF0\x9F\x98\x80"}}},
        {"an empty text and a chunk read in full among alike ones",
         text_line("first") + "\n" + text_line("") + "\n" +
             text_line(R"(b"},"finish_reason":"stop"},{"delta":{"content":"c)") + "\n" + text_line("d") + "\n",
         {TextDelta{"first"}, Finish{"stop"}, TextDelta{"b"}, TextDelta{"c"}, TextDelta{"d"}}},
    };
    for (const Case& c : cases) {
        Events looked_at;
        // A copy: the visited event keeps its text.
        decode_sse_body(c.body, [&](StreamEvent&& event) { looked_at.push_back(event); });
        EXPECT_EQ(looked_at, c.expected) << c.name;
        // The list form must agree with a visitor that leaves every event in place.
        EXPECT_EQ(decode_sse_body(c.body), c.expected) << c.name;
    }
}

TEST(SseDecoder, NamesTheLineOfABadChunkAmongAlikeOnes) {
    struct Case {
        std::string name;
        std::string body;
        std::string expected_start;
    };
    const std::vector<Case> cases = {
        {"a raw control character", text_line("a") + "\n\n" + text_line("b\x01") + "\n",
         "E_VESSOY_STREAM_PROTOCOL: invalid stream event at line 3: JSON parse error: "},
        {"a lone surrogate", text_line("a") + "\n" + text_line(R"(\uDC00)") + "\n",
         "E_VESSOY_STREAM_PROTOCOL: invalid stream event at line 2: JSON parse error: "},
        {"one chunk over two data lines, which are never joined",
         text_line("a") + "\ndata: {\"choices\":\ndata: []}\n",
         "E_VESSOY_STREAM_PROTOCOL: invalid stream event at line 2: JSON parse error: "},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(decode_failure(c.body).starts_with(c.expected_start)) << c.name << ": " << decode_failure(c.body);
    }
}

// The visiting form hands each line's events over before the next line is read: the events before
// a bad line arrive, then its error; a visitor that stops the decoding stops it at its event.
TEST(SseDecoder, HandsEachEventOverBeforeReadingOn) {
    const std::string body = text_line("a") + "\n\n" + text_line("b") + "\ndata: {\"choices\":[}\n";
    Events seen;
    const auto collect = [&](StreamEvent&& event) { seen.push_back(std::move(event)); };
    try {
        decode_sse_body(body, collect);
        // ADD_FAILURE records the failure and goes on, where FAIL would leave the test and skip
        // the checks below.
        ADD_FAILURE() << "the bad line was not reported";
    } catch (const VessoyError& error) {
        EXPECT_TRUE(std::string(error.what()).starts_with("E_VESSOY_STREAM_PROTOCOL: invalid stream event at line 4: "))
            << error.what();
    }
    EXPECT_EQ(seen, (Events{TextDelta{"a"}, TextDelta{"b"}}));

    // A type of the test's own: EXPECT_THROW passes only if the visitor's exception comes out as
    // it was thrown, not turned into a VessoyError.
    struct Enough {};
    std::size_t visits = 0;
    EXPECT_THROW(decode_sse_body(body, [&](StreamEvent&&) {
        ++visits;
        throw Enough{};
    }),
                 Enough);
    EXPECT_EQ(visits, 1u);
}

TEST(SseDecoder, StopsCountingOnceDone) {
    // The state must be kept between calls: it holds the line count and whether the end marker has
    // been seen.
    SseDecoderState state;
    EXPECT_EQ(decode_sse_stream(state, "data: [DONE]"), std::nullopt);
    EXPECT_EQ(decode_sse_stream(state, "data: not json"), std::nullopt);
    EXPECT_EQ(state.line, 1u);
    EXPECT_TRUE(state.done);
}

}  // namespace
}  // namespace plumewise::agents::runtime::chat
