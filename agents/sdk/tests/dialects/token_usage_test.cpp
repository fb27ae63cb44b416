/*
 * Checks how one JSON line of an agent's output becomes a usage record, and how several records
 * become one total. The first test parses each line of a table, hands it to parse_usage_line with
 * the agent's kind, and compares presence, counters and source. The second builds UsageLine lists
 * by hand and gives them to aggregate_token_usage, so it doesn't depend on the parser. The tests
 * share no state and can run in any order.
 */
#include "plumewise/agents/sdk/dialects/token_usage.hpp"

#include <gtest/gtest.h>

namespace plumewise::agents::sdk::dialects {
namespace {

using events::AgentSource;
using events::TokenUsage;
using kinds::AgentKind;

// An empty expected means that the line must yield no usage at all, which is not the same as a
// TokenUsage whose counts are 0. The what text is printed on failure to tell the rows apart.
struct UsageCase {
    const char* what;
    AgentKind kind;
    const char* line;
    std::optional<TokenUsage> expected;
};

TEST(TokenUsage, EachDialectReportsItsOwnCounters) {
    // The agents differ in strictness. Codex needs both counts as non-negative whole numbers,
    // while Claude reads a missing input as 0. For Claude, zeros alone give nothing, yet a cache
    // count that is present makes a record even when it is 0. A bad optional count is dropped on
    // its own: Cursor's "x" leaves cache_creation_tokens empty and keeps 5, 1 and 2.
    const std::vector<UsageCase> cases = {
        {"codex turn", AgentKind::Codex,
         R"({"type":"turn.completed","usage":{"input_tokens":10,"output_tokens":1,"cached_input_tokens":5}})",
         TokenUsage{.input_tokens = 10, .output_tokens = 1, .cache_read_tokens = 5}},
        {"codex without output_tokens", AgentKind::Codex, R"({"type":"turn.completed","usage":{"input_tokens":10}})",
         std::nullopt},
        {"a fraction counts as missing", AgentKind::Codex,
         R"({"type":"turn.completed","usage":{"input_tokens":1.5,"output_tokens":1}})", std::nullopt},
        {"a negative count counts as missing", AgentKind::Codex,
         R"({"type":"turn.completed","usage":{"input_tokens":-3,"output_tokens":1}})", std::nullopt},
        {"codex line of another type", AgentKind::Codex,
         R"({"type":"turn.started","usage":{"input_tokens":1,"output_tokens":1}})", std::nullopt},
        {"claude result of zeros alone", AgentKind::Claude,
         R"({"type":"result","usage":{"input_tokens":0,"output_tokens":0}})", std::nullopt},
        {"claude zeros with a cache count", AgentKind::Claude,
         R"({"type":"result","usage":{"input_tokens":0,"output_tokens":0,"cache_read_input_tokens":0}})",
         TokenUsage{.cache_read_tokens = 0}},
        {"claude missing input is 0", AgentKind::Claude, R"({"type":"result","usage":{"output_tokens":4}})",
         TokenUsage{.output_tokens = 4}},
        {"claude message_start", AgentKind::Claude,
         R"({"type":"stream_event","event":{"type":"message_start","message":{"usage":{"input_tokens":3,"cache_creation_input_tokens":1}}}})",
         TokenUsage{.input_tokens = 3, .cache_creation_tokens = 1}},
        {"claude message_delta", AgentKind::Claude,
         R"({"type":"stream_event","event":{"type":"message_delta","usage":{"input_tokens":0,"output_tokens":5}}})",
         TokenUsage{.output_tokens = 5}},
        {"claude other stream event", AgentKind::Claude,
         R"({"type":"stream_event","event":{"type":"content_block_delta","usage":{"input_tokens":3}}})", std::nullopt},
        {"gemini stats", AgentKind::Gemini,
         R"({"type":"result","stats":{"input_tokens":7,"output_tokens":2,"total_tokens":9,"cached":1}})",
         TokenUsage{.input_tokens = 7, .output_tokens = 2, .total_tokens = 9, .cache_read_tokens = 1}},
        {"opencode read cache only", AgentKind::OpenCode,
         R"({"type":"step_finish","part":{"tokens":{"input":10,"output":2,"cache":{"read":4}}}})",
         TokenUsage{.input_tokens = 10, .output_tokens = 2, .cache_read_tokens = 4}},
        {"opencode total and reasoning", AgentKind::OpenCode,
         R"({"type":"step_finish","part":{"tokens":{"input":1,"output":2,"total":3,"reasoning":4,"cache":{"write":5}}}})",
         TokenUsage{.input_tokens = 1, .output_tokens = 2, .total_tokens = 3, .cache_creation_tokens = 5,
                    .reasoning_tokens = 4}},
        {"cursor result", AgentKind::Cursor,
         R"({"type":"result","usage":{"inputTokens":5,"outputTokens":1,"cacheReadTokens":2,"cacheWriteTokens":"x"}})",
         TokenUsage{.input_tokens = 5, .output_tokens = 1, .cache_read_tokens = 2}},
        {"pi turn_end", AgentKind::Pi, R"({"type":"turn_end","message":{"usage":{"input":3,"output":1,"cacheRead":2}}})",
         TokenUsage{.input_tokens = 3, .output_tokens = 1, .cache_read_tokens = 2}},
        {"pi message_end", AgentKind::Pi, R"({"type":"message_end","message":{"usage":{"input":3,"output":1}}})",
         TokenUsage{.input_tokens = 3, .output_tokens = 1}},
        {"a usage that is no object", AgentKind::Pi, R"({"type":"message_end","message":{"usage":[3,1]}})",
         std::nullopt},
        {"the built-in agent reads nothing", AgentKind::Tarnex,
         R"({"type":"result","usage":{"input_tokens":1,"output_tokens":1}})", std::nullopt},
        {"a line that is no object", AgentKind::Claude, "[1]", std::nullopt},
    };
    for (const UsageCase& c : cases) {
        // Each table text must be valid JSON, since parse throws otherwise; "[1]" is valid and
        // tests the check for an object.
        std::optional<UsageLine> line = parse_usage_line(c.kind, nlohmann::json::parse(c.line));
        // This has to be an ASSERT: with a record parsed but none expected, going on would
        // dereference the empty c.expected below.
        ASSERT_EQ(line.has_value(), c.expected.has_value()) << c.what;
        if (!line) continue;
        EXPECT_EQ(line->usage, *c.expected) << c.what;
        EXPECT_EQ(line->source, agent_source(c.kind)) << c.what;
    }
}

TEST(TokenUsage, CodexTurnsAreSummedAndOtherReportsKeepTheLast) {
    // The sums are 10 + 20 = 30 and 1 + 2 = 3. The second turn has no cache count, which adds
    // nothing and leaves the first turn's 2 in place.
    const std::vector<UsageLine> codex = {
        {{.input_tokens = 10, .output_tokens = 1, .cache_read_tokens = 2}, AgentSource::Codex},
        {{.input_tokens = 20, .output_tokens = 2}, AgentSource::Codex}};
    EXPECT_EQ(aggregate_token_usage(codex), (TokenUsage{.input_tokens = 30, .output_tokens = 3, .cache_read_tokens = 2}));
    // The last record replaces the earlier one whole instead of being merged into it: the total of
    // 11 from the first line must not survive, so total_tokens ends empty.
    const std::vector<UsageLine> gemini = {
        {{.input_tokens = 10, .output_tokens = 1, .total_tokens = 11}, AgentSource::Gemini},
        {{.input_tokens = 20, .output_tokens = 2}, AgentSource::Gemini}};
    EXPECT_EQ(aggregate_token_usage(gemini), (TokenUsage{.input_tokens = 20, .output_tokens = 2}));
}

}  // namespace
}  // namespace plumewise::agents::sdk::dialects
