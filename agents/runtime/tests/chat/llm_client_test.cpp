/*
 * Runs the chat client against a scripted local server and checks both directions: the exact
 * request it posts, and the reply, event list or error it makes of the answer. Failures are
 * compared by their full text or its start, because the wording tells an HTTP error status from a
 * failed request, and a timeout from other failures. Tests that loop over cases start a new server
 * for each one, so queued replies and recorded calls do not mix. The last test needs no server and
 * checks the wording of transport errors directly.
 */
#include "plumewise/agents/runtime/chat/llm_client.hpp"

#include <gtest/gtest.h>

#include "plumewise/agents/runtime/chat/vessoy_error.hpp"
#include "plumewise/foundation/http/http_error.hpp"
#include "plumewise/testing/scripted_model.hpp"

namespace plumewise::agents::runtime::chat {
namespace {

using testing::ScriptedModel;
using testing::ScriptedReply;

// Has text as well as a tool call, with the finish reason "stop", so the test shows that the call
// is read whatever the finish reason says.
constexpr std::string_view kReply =
    R"({"id":"r","model":"m-2024","choices":[{"index":0,"message":{"role":"assistant","content":"hi",)"
    R"("tool_calls":[{"id":"c1","type":"function","function":{"name":"f","arguments":"{}"}}]},"finish_reason":"stop"}],)"
    R"("usage":{"prompt_tokens":5,"completion_tokens":2,"total_tokens":7}})";

ChatRequest request_to(const std::string& base_url, std::string api_key = "test-key") {
    return ChatRequest{.model = "m", .base_url = base_url, .api_key = std::move(api_key),
                       .messages = {LlmMessage{.role = "user", .content = "hello"}}};
}

// Turns an expected exception into a value to inspect. If the call succeeds, the test is marked as
// failed and a placeholder error is returned, so the checks that follow still have an object to
// work on.
template <class Call>
VessoyError failure_of(Call call) {
    try {
        call();
    } catch (const VessoyError& error) {
        return error;
    }
    ADD_FAILURE() << "the call succeeded";
    return VessoyError::request_failed("none");
}

TEST(LlmClient, PostsTheRequestAndReadsTheReply) {
    ScriptedModel model;
    model.enqueue(ScriptedReply::json(std::string(kReply)));
    const LlmClient client = LlmClient::create(5, 5);

    // Trailing slashes on the base URL must be dropped before the path is joined on: the server
    // has to see /v1/chat/completions, with no run of slashes in it.
    const ChatReply reply = client.chat(request_to(model.base_url() + "///"));
    EXPECT_EQ(reply.content, "hi");
    EXPECT_EQ(reply.tool_calls, (std::vector<ModelToolCall>{{"c1", "f", "{}"}}));
    EXPECT_EQ(reply.finish_reason, "stop");
    EXPECT_EQ(reply.usage, (LlmUsage{5, 2, 7}));
    EXPECT_EQ(reply.model, "m-2024");

    const std::vector<testing::RecordedChatRequest> requests = model.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/v1/chat/completions");
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer test-key");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    // With "Expect: 100-continue" a client would ask for an interim answer before sending the
    // body.
    EXPECT_EQ(requests[0].header("Expect"), "");
    // Compared as text, so the order of the members counts, and options that were not set must be
    // left out rather than sent as null.
    EXPECT_EQ(requests[0].body, R"({"model":"m","messages":[{"role":"user","content":"hello"}],"stream":false})");
}

TEST(LlmClient, KeepsUsageAndModelOfAReplyWithoutChoices) {
    ScriptedModel model;
    // An empty choices list is a valid reply without content, while a missing one, as in the next
    // reply, is a parse error.
    model.enqueue(ScriptedReply::json(R"({"model":"m","choices":[],"usage":{"prompt_tokens":1}})"));
    model.enqueue(ScriptedReply::json(R"({"model":"m"})"));
    const LlmClient client = LlmClient::create(5, 5);

    const ChatReply empty = client.chat(request_to(model.base_url()));
    EXPECT_FALSE(empty.content || empty.finish_reason || !empty.tool_calls.empty());
    // A missing completion count reads as 0, but a missing total stays absent and is not computed
    // from the other two.
    EXPECT_EQ(empty.usage, (LlmUsage{1, 0, std::nullopt}));
    EXPECT_EQ(empty.model, "m");

    const VessoyError missing = failure_of([&] { client.chat(request_to(model.base_url())); });
    EXPECT_EQ(missing.kind(), VessoyError::Kind::LlmRequestFailed);
    // The body {"model":"m"} is 13 characters long, so column 13 is its closing brace, where the
    // object ends without the field.
    EXPECT_EQ(missing.text(), "failed to parse response: missing field `choices` at line 1 column 13");
}

TEST(LlmClient, StreamsEventsFromTheWholeBody) {
    ScriptedModel model;
    model.enqueue(ScriptedReply::sse({R"({"choices":[{"delta":{"content":"he"}}]})",
                                      R"({"choices":[{"delta":{"content":"llo"},"finish_reason":"stop"}]})",
                                      R"({"choices":[],"usage":{"prompt_tokens":2,"completion_tokens":1}})", "[DONE]"}));
    const LlmClient client = LlmClient::create(5, 5);

    // The second chunk holds both a text and a finish reason, and its Finish comes before its
    // TextDelta. A consumer must therefore not stop at Finish, or it would lose "llo". The closing
    // [DONE] gives no event.
    EXPECT_EQ(client.chat_stream(request_to(model.base_url())),
              (std::vector<StreamEvent>{TextDelta{"he"}, Finish{"stop"}, TextDelta{"llo"}, Usage{LlmUsage{2, 1, std::nullopt}}}));
    EXPECT_TRUE(model.requests().at(0).body.ends_with(R"("stream":true,"stream_options":{"include_usage":true}})"));
}

TEST(LlmClient, ReportsAnswersOutsideTwoHundredWithTheirWholeBody) {
    struct Case {
        int status;
        std::string body;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {429, R"({"error":{"message":"Rate limit reached","type":"requests"}})",
         R"({"error":{"message":"Rate limit reached","type":"requests"}})"},
        {500, "bad \xff byte", "bad \xEF\xBF\xBD byte"},
    };
    for (const Case& c : cases) {
        ScriptedModel model;
        model.enqueue(ScriptedReply::json(c.body, c.status));
        const LlmClient client = LlmClient::create(5, 5);
        // Uses the streaming call although the answer is plain JSON: the status has to be looked
        // at before the body is read as events.
        const VessoyError error = failure_of([&] { client.chat_stream(request_to(model.base_url() + "/")); });
        EXPECT_EQ(error.kind(), VessoyError::Kind::LlmErrorResponse);
        EXPECT_EQ(error.what(), "E_VESSOY_LLM_ERROR_RESPONSE: HTTP " + std::to_string(c.status) + " from " +
                                    model.base_url() + "/chat/completions: " + c.shown);
    }
}

TEST(LlmClient, FailsCallsThatGetNoWholeAnswer) {
    struct Case {
        std::string name;
        ScriptedReply reply;
        std::string api_key;
        std::size_t max_body_bytes;
        std::string expected_start;
    };
    // Two events with 600 ms before each need about 1200 ms. No single pause lasts a second, so a
    // limit of one second is passed while data is still arriving.
    ScriptedReply slow = ScriptedReply::sse({R"({"choices":[{"delta":{"content":"a"}}]})", "[DONE]"});
    slow.delay_before_each_event = std::chrono::milliseconds(600);
    ScriptedReply cut = ScriptedReply::sse({R"({"choices":[{"delta":{"content":"a"}}]})", "[DONE]"});
    // The connection ends after the text event and before [DONE], so the text already received
    // must not be returned as a whole answer.
    cut.close_after_events = 1;
    // The two size cases fail at different points. The first body is 4098 bytes with its length
    // declared, so it can be refused before it is read. The second has 40 events of 100 bytes,
    // 4000 in all, and passes the cap of 1024 while being read, which is why its message mentions
    // the stream body.
    const std::vector<Case> cases = {
        {"a stream still arriving at the limit", slow, "test-key", kDefaultMaxBodyBytes,
         "E_VESSOY_LLM_REQUEST_FAILED: request timed out: failed to read stream body: "},
        {"a connection closed mid-stream", cut, "test-key", kDefaultMaxBodyBytes,
         "E_VESSOY_LLM_REQUEST_FAILED: failed to read stream body: "},
        {"a declared body over the cap", ScriptedReply::json(std::string(4096, ' ') + "{}"), "test-key", 1024,
         "E_VESSOY_LLM_REQUEST_FAILED: response body too large: "},
        {"a streamed body growing past the cap", ScriptedReply::sse(std::vector<std::string>(40, std::string(100, 'x'))),
         "test-key", 1024, "E_VESSOY_LLM_REQUEST_FAILED: failed to read stream body: response body too large: "},
        {"a key that cannot be a header value", ScriptedReply::json("{}"), "secret\nX-Injected: 1", kDefaultMaxBodyBytes,
         "E_VESSOY_LLM_REQUEST_FAILED: invalid request header for "},
    };
    for (const Case& c : cases) {
        ScriptedModel model;
        model.enqueue(c.reply);
        const LlmClient client = LlmClient::create(1, 5, c.max_body_bytes);
        const std::string message = failure_of([&] {
            const std::vector<StreamEvent> events = client.chat_stream(request_to(model.base_url(), c.api_key));
        }).what();
        EXPECT_TRUE(message.starts_with(c.expected_start)) << c.name << ": " << message;
        // The word occurs only in the malformed key, so finding it would mean that an error
        // message repeats the key.
        EXPECT_EQ(message.find("secret"), std::string::npos) << c.name;
        if (c.api_key != "test-key") EXPECT_EQ(model.calls(), 0u) << "nothing is sent with a bad key";
    }
}

TEST(LlmClient, ReportsAClosedPortWithoutTheTimeoutPrefix) {
    std::string base_url;
    {
        // The server goes away at the end of this block and leaves a URL on which nothing listens.
        ScriptedModel gone;
        base_url = gone.base_url();
    }
    const VessoyError error = failure_of([&] { LlmClient::create(1, 1).chat(request_to(base_url)); });
    EXPECT_EQ(error.kind(), VessoyError::Kind::LlmRequestFailed);
    EXPECT_TRUE(std::string(error.what()).starts_with("E_VESSOY_LLM_REQUEST_FAILED: cannot connect to ")) << error.what();
}

TEST(LlmClient, PutsTheTimeoutPrefixOnlyOnLimitsPastTheConnection) {
    using foundation::http::HttpError;
    struct Case {
        HttpError error;
        std::optional<std::string_view> context;
        std::string expected;
    };
    const std::string url = "http://h/v1/chat/completions";
    // A timeout while connecting gets no "request timed out" prefix, although its kind is Timeout;
    // the total and idle limits do. The parts are joined as prefix, context, then the error's own
    // text, so the second case reads "request timed out: failed to parse response: request to ...
    // timed out: total".
    const std::vector<Case> cases = {
        {HttpError(HttpError::Kind::Timeout, url, "connect", HttpError::Limit::Connect), std::nullopt,
         "request to " + url + " timed out: connect"},
        {HttpError(HttpError::Kind::Timeout, url, "total", HttpError::Limit::Total), "failed to parse response",
         "request timed out: failed to parse response: request to " + url + " timed out: total"},
        {HttpError(HttpError::Kind::Timeout, url, "idle", HttpError::Limit::Idle), std::nullopt,
         "request timed out: request to " + url + " timed out: idle"},
        {HttpError(HttpError::Kind::Connect, url, "refused"), std::nullopt, "cannot connect to " + url + ": refused"},
    };
    for (const Case& c : cases) EXPECT_EQ(request_failure_message(c.error, c.context), c.expected);
}

}  // namespace
}  // namespace plumewise::agents::runtime::chat
