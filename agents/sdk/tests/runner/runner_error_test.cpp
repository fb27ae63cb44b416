/*
 * Pins the texts and the extra data of RunnerError, built through its named factory functions. The
 * texts are compared in full, so a change of wording, punctuation or number format fails here. A
 * second test checks that an error for a time-out or a quota stop also carries what the run had
 * gathered by then.
 */
#include "plumewise/agents/sdk/runner/runner_error.hpp"

#include <vector>

#include <gtest/gtest.h>

namespace plumewise::agents::sdk::runner {
namespace {

using events::QuotaCategory;

// The expected texts also show how arguments are placed: the flag name "sandbox" is given without
// dashes and printed as "--sandbox", and the stream and the quota category are printed by name.
TEST(RunnerError, EveryKindHasItsDisplayText) {
    // Durations are printed in seconds with three decimals: 90050 ms gives "90.050s", where the 50
    // ms must be padded to three digits or it would read as half a second.
    const std::vector<std::pair<RunnerError, std::string_view>> cases = {
        {RunnerError::not_runnable("x"),
         "Agent 'x' is not runnable. Supported: codex, claude, gemini, opencode, cursor, pi, tarnex"},
        {RunnerError::spawn_failed("No such file or directory"), "Failed to spawn process: No such file or directory"},
        {RunnerError::stdin_write_failed("Bad file descriptor"), "Failed to write to stdin: Bad file descriptor"},
        {RunnerError::read_output_failed("Input/output error"), "Failed to read output: Input/output error"},
        {RunnerError::callback_panicked(), "Event callback panicked"},
        {RunnerError::reader_failed(events::OutputStream::Stderr, "Input/output error"),
         "Reader failed on Stderr stream: Input/output error"},
        {RunnerError::timed_out("", "", std::chrono::seconds(1)), "Agent timed out after 1.000s"},
        {RunnerError::timed_out("", "", std::chrono::milliseconds(90'050)), "Agent timed out after 90.050s"},
        {RunnerError::quota_stopped({.agent_key = "claude", .category = QuotaCategory::Daily, .raw_message = "Daily limit"}),
         "Agent 'claude' stopped: quota exceeded (Daily): Daily limit"},
        {RunnerError::progress_sink_missing(), "OutputMode::Progress requires a ProgressSink but none was provided"},
        {RunnerError::not_builtin_agent("x"), R"(run_builtin_agent only accepts agent_key "tarnex", got "x")"},
        {RunnerError::session_not_found("s1"), "error: session 's1' not found"},
        {RunnerError::session_load_failed("s1", "bad JSON"), "error: session 's1' could not be loaded: bad JSON"},
        {RunnerError::cannot_honor("cursor", "sandbox", "no"), "agent 'cursor' cannot honor --sandbox: no"},
    };
    // The string_view on the right makes this a comparison of characters, not of addresses.
    for (const auto& [error, text] : cases) EXPECT_EQ(error.what(), text);
}

TEST(RunnerError, KeepsWhatTheRunHadWhenItStopped) {
    // The two texts differ, so swapped streams would be noticed.
    RunnerError timed_out = RunnerError::timed_out("out", "err", std::chrono::seconds(2));
    EXPECT_EQ(timed_out.kind(), RunnerError::Kind::TimedOut);
    EXPECT_EQ(timed_out.stdout_bytes(), "out");
    EXPECT_EQ(timed_out.stderr_bytes(), "err");

    RunnerError quota = RunnerError::quota_stopped({.agent_key = "pi", .category = QuotaCategory::Tokens, .raw_message = "m"});
    EXPECT_EQ(quota.kind(), RunnerError::Kind::QuotaStopped);
    // Stops the test before an empty quota could be read in the next line.
    ASSERT_TRUE(quota.quota().has_value());
    EXPECT_EQ(quota.quota()->category, QuotaCategory::Tokens);
}

}  // namespace
}  // namespace plumewise::agents::sdk::runner
