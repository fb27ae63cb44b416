/*
 * Follows loop events of the built-in agent on their way to the caller. convert_builtin_event maps
 * one event to a payload, a text and a stream; BuiltinEventSink numbers the payloads, passes them
 * to the callback and gathers the texts in its BuiltinEventLog. A failure before the loop starts
 * takes a separate path through report_builtin_start_failure, which uses the same error codes.
 */
#include "plumewise/agents/runtime/loop/builtin_event_log.hpp"

#include <gtest/gtest.h>

namespace plumewise::agents::runtime::loop {
namespace {

namespace events = sdk::events;

TEST(RuntimeErrorCodeKind, KeepsKnownCodeFamiliesOnly) {
    // The code is the part before the colon, or the whole text if there is none, as with
    // "E_WENDLOOP_X". It counts only when a known prefix stands at the very first character;
    // otherwise the general request failure code is used.
    const std::pair<std::string, std::string> cases[] = {
        {"E_WENDLOOP_NO_API_KEY: API key not found", "E_WENDLOOP_NO_API_KEY"},
        {"E_VESSOY_LLM_ERROR_RESPONSE: HTTP 500", "E_VESSOY_LLM_ERROR_RESPONSE"},
        {"E_WENDLOOP_X", "E_WENDLOOP_X"},
        {"no colon here", "E_WENDLOOP_LLM_REQUEST_FAILED"},
        {" E_WENDLOOP_X: leading blank", "E_WENDLOOP_LLM_REQUEST_FAILED"},
        {"E_OTHER: x", "E_WENDLOOP_LLM_REQUEST_FAILED"},
    };
    for (const auto& [text, code] : cases) EXPECT_EQ(runtime_error_code_kind(text), code) << text;
}

TEST(ConvertBuiltinEvent, RateLimitedErrorResponsesAreQuotaAndOtherErrorsRawLines) {
    const events::QuotaExceededInfo quota{"tarnex", events::QuotaCategory::Requests, "HTTP 429 from u: slow"};
    struct Case {
        machine::Error error;
        events::AgentEventPayload payload;
    };
    // Quota needs both an error response code and a message with HTTP 429. Status 500 fails the
    // second condition and the request failure code fails the first, so those two stay raw lines.
    // The quota keeps the bare message, whereas raw lines and the collected text carry the code in
    // front.
    const Case cases[] = {
        {{"E_VESSOY_LLM_ERROR_RESPONSE", "HTTP 429 from u: slow"}, events::QuotaExceeded{quota}},
        {{"E_WENDLOOP_LLM_ERROR_RESPONSE", "HTTP 429 from u: slow"}, events::QuotaExceeded{quota}},
        {{"E_VESSOY_LLM_ERROR_RESPONSE", "HTTP 500 from u: x"},
         events::RawLine{"E_VESSOY_LLM_ERROR_RESPONSE: HTTP 500 from u: x"}},
        {{"E_WENDLOOP_LLM_REQUEST_FAILED", "HTTP 429 from u: slow"},
         events::RawLine{"E_WENDLOOP_LLM_REQUEST_FAILED: HTTP 429 from u: slow"}},
    };
    for (const Case& c : cases) {
        const BuiltinConversion conversion = convert_builtin_event(c.error);
        EXPECT_EQ(conversion.payload, c.payload) << c.error.message;
        EXPECT_EQ(conversion.text, c.error.code + ": " + c.error.message + "\n");
        EXPECT_EQ(conversion.stream, events::OutputStream::Stderr);
    }
    // The negative time -5 comes out as 0 while 7 is kept, and the two stand in the opposite order
    // in the converted payload.
    const BuiltinConversion result = convert_builtin_event(machine::ToolResult{"c", "out", true, -5, 7});
    EXPECT_EQ(result.payload, (events::AgentEventPayload{events::TarnexToolResult{"c", "out", true, 7, 0}}));
    // The third count, 7, has no place in the expected line; only input and output are carried
    // over.
    EXPECT_EQ(convert_builtin_event(machine::TokenUsage{{3, 4, 7}}).payload,
              (events::AgentEventPayload{events::TokenUsageLine{.usage = {.input_tokens = 3, .output_tokens = 4},
                                                                .source = events::AgentSource::Tarnex}}));
}

TEST(BuiltinEventLog, CollectsTextsAndKeepsTheLastUsageAndQuota) {
    std::vector<events::AgentEvent> seen;
    BuiltinEventSink sink([&](events::AgentEvent event) { seen.push_back(std::move(event)); });
    sink.session_started("s");
    // Each kind comes twice with different values, so that joining and replacing can be told
    // apart: texts and error lines add up, while usage and quota keep only the later value.
    for (const machine::LoopEvent& event : std::vector<machine::LoopEvent>{
             machine::TextDelta{"a"}, machine::TextFinal{"ab"}, machine::TokenUsage{{1, 2, std::nullopt}},
             machine::TokenUsage{{5, 6, 11}}, machine::Error{"E_VESSOY_LLM_ERROR_RESPONSE", "HTTP 429 first"},
             machine::Error{"E_VESSOY_LLM_ERROR_RESPONSE", "HTTP 429 second"}}) {
        sink.emit(event);
    }
    const BuiltinEventLog& log = sink.log();
    // The delta "a" has no line end and the final text "ab" gets one, which gives "aab\n".
    EXPECT_EQ(log.stdout_text(), "aab\n");
    EXPECT_EQ(log.stderr_text(),
              "E_VESSOY_LLM_ERROR_RESPONSE: HTTP 429 first\nE_VESSOY_LLM_ERROR_RESPONSE: HTTP 429 second\n");
    EXPECT_EQ(log.usage(), (events::TokenUsage{.input_tokens = 5, .output_tokens = 6}));
    ASSERT_TRUE(log.quota());
    EXPECT_EQ(log.quota()->raw_message, "HTTP 429 second");
    EXPECT_TRUE(log.error_seen());
    // One session event and six emitted events make seven, numbered 0 to 6 by one shared counter.
    ASSERT_EQ(seen.size(), 7u);
    for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i].seq, i);
    EXPECT_EQ(seen[0].payload, (events::AgentEventPayload{events::SessionStarted{"s"}}));
    EXPECT_FALSE(sink.failure());
}

TEST(BuiltinEventSink, KeepsTheFirstCallbackFailureAndDropsLaterEvents) {
    int calls = 0;
    BuiltinEventSink sink([&](events::AgentEvent) {
        // The exception must not leave emit, or this test would end at the second call. The sink
        // stores it, and its owner has to ask failure() afterwards.
        if (++calls == 2) throw std::runtime_error("boom");
    });
    sink.emit(machine::TextFinal{"one"});
    sink.emit(machine::TextFinal{"two"});
    sink.emit(machine::TextFinal{"three"});
    // The third event does not reach the callback, so the count stays at 2.
    EXPECT_EQ(calls, 2);
    ASSERT_TRUE(sink.failure());
    EXPECT_EQ(sink.failure()->kind(), sdk::runner::RunnerError::Kind::CallbackPanicked);
}

TEST(ReportBuiltinStartFailure, RecordsOneErrorNamingItsCodeOnceAndFailsToSpawn) {
    // The first text has no code and gets the general one in front; the second already has one,
    // which must not be doubled. Both pairs deduce to the same type of two character pointers,
    // which the braced list needs.
    for (const auto& [text, line] : {std::pair{"failed to build HTTP client: x",
                                               "E_WENDLOOP_LLM_REQUEST_FAILED: failed to build HTTP client: x"},
                                     std::pair{"E_WENDLOOP_NO_API_KEY: API key not found (checked: A)",
                                               "E_WENDLOOP_NO_API_KEY: API key not found (checked: A)"}}) {
        std::vector<events::AgentEvent> seen;
        const sdk::runner::RunnerError error =
            report_builtin_start_failure(text, [&](events::AgentEvent event) { seen.push_back(std::move(event)); });
        EXPECT_EQ(error.kind(), sdk::runner::RunnerError::Kind::SpawnFailed);
        // The returned error has a fixed text without the cause; the cause reaches the caller only
        // through the event.
        EXPECT_STREQ(error.what(), "Failed to spawn process: built-in tarnex agent failed to start");
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0], (events::AgentEvent{"tarnex", events::RawLine{line}, 0, events::OutputStream::Stderr}));
    }
}

}  // namespace
}  // namespace plumewise::agents::runtime::loop
