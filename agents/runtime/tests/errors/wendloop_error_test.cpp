/*
 * Pins the exact text and code of each runtime error, because the code at the front of the text is
 * what other parts read back. Errors are built directly, converted from the machine's own
 * VessoyError, or derived from the outcome of a run. All three ways must give the same "code:
 * detail" form under the E_WENDLOOP_ prefix.
 */
#include "plumewise/agents/runtime/errors/wendloop_error.hpp"

#include <gtest/gtest.h>

namespace plumewise::agents::runtime::errors {
namespace {

TEST(WendloopError, WritesEachKindWithItsCode) {
    const std::vector<std::pair<WendloopError, std::string>> cases = {
        {WendloopError::no_api_key("A, B"), "E_WENDLOOP_NO_API_KEY: API key not found (checked: A, B)"},
        {WendloopError::request_failed("request timed out: x"), "E_WENDLOOP_LLM_REQUEST_FAILED: request timed out: x"},
        {WendloopError::error_response("http://h/c", 503, "busy"), "E_WENDLOOP_LLM_ERROR_RESPONSE: HTTP 503 from http://h/c: busy"},
        {WendloopError::stream_protocol(7, "bad chunk"), "E_WENDLOOP_STREAM_PROTOCOL: invalid stream event at line 7: bad chunk"},
        {WendloopError::max_iterations(3), "E_WENDLOOP_MAX_ITERATIONS: exceeded max iterations (3)"},
        {WendloopError::skill_parse_error("x", "skill not found"), "E_WENDLOOP_SKILL_PARSE_ERROR: skill 'x': skill not found"},
        {WendloopError::agents_md_read("Is a directory"), "E_WENDLOOP_AGENTS_MD_READ: failed to read AGENTS.md: Is a directory"},
    };
    for (const auto& [error, text] : cases) {
        EXPECT_EQ(error.what(), text);
        // The extra 2 covers the colon and the blank. For E_WENDLOOP_NO_API_KEY the code has 21
        // characters, so the first 23 of the text are compared.
        EXPECT_EQ(text.substr(0, error.code().size() + 2), std::string(error.code()) + ": ");
    }
}

TEST(WendloopError, KeepsTheMachinesFailureUnderItsOwnCode) {
    const std::vector<chat::VessoyError> machine_errors = {
        chat::VessoyError::no_api_key("OPENAI_API_KEY, TARNEX_API_KEY"),
        chat::VessoyError::request_failed("connection refused"),
        chat::VessoyError::error_response("http://127.0.0.1:9/v1/chat/completions", 429, R"({"error":"slow"})"),
        chat::VessoyError::stream_protocol(4, "expected value"),
    };
    for (const chat::VessoyError& machine_error : machine_errors) {
        const WendloopError error = WendloopError::from(machine_error);
        const std::string machine_text = machine_error.what();
        // Only the prefix changes: "E_VESSOY_LLM_REQUEST_FAILED: connection refused" becomes
        // "E_WENDLOOP_LLM_REQUEST_FAILED: connection refused".
        EXPECT_EQ(error.what(), "E_WENDLOOP_" + machine_text.substr(std::string("E_VESSOY_").size()));
        // The two enums are compared by number, so these kinds need equal values in both; a new
        // enumerator placed before them in just one enum fails here.
        EXPECT_EQ(static_cast<int>(error.kind()), static_cast<int>(machine_error.kind()));
    }
    // Element 2 is the error response. Its JSON body passes through unchanged, quotes included.
    EXPECT_STREQ(WendloopError::from(machine_errors[2]).what(),
                 R"(E_WENDLOOP_LLM_ERROR_RESPONSE: HTTP 429 from http://127.0.0.1:9/v1/chat/completions: {"error":"slow"})");
}

TEST(WendloopError, FollowsTheRunOutcome) {
    // A finished run gives an empty optional, so callers can test the result directly before they
    // read a message from it.
    EXPECT_FALSE(outcome_error(machine::Done{}));
    EXPECT_STREQ(outcome_error(machine::IterationLimit{3})->what(), "E_WENDLOOP_MAX_ITERATIONS: exceeded max iterations (3)");
    EXPECT_STREQ(outcome_error(machine::Failed{chat::VessoyError::request_failed("down")})->what(),
                 "E_WENDLOOP_LLM_REQUEST_FAILED: down");
}

}  // namespace
}  // namespace plumewise::agents::runtime::errors
