/*
 * Checks how usage limit messages are recognised in agent output. A line is first sorted by
 * classify_output_line, then the rules of its agent decide whether it reports a limit and which
 * text to show, and the window or unit is read from that text. The last two tests take the reading
 * of the window and the shortening of long messages on their own.
 */
#include "plumewise/agents/sdk/dialects/quota.hpp"

#include <gtest/gtest.h>

namespace plumewise::agents::sdk::dialects {
namespace {

using events::QuotaCategory;
using events::QuotaExceededInfo;
using kinds::AgentKind;

// A nullopt in expected means the line must not be taken for a limit, which guards against rules
// that match too much.
struct QuotaCase {
    const char* what;
    AgentKind kind;
    std::string line;  // as printed
    std::optional<QuotaExceededInfo> expected;
};

QuotaExceededInfo info(std::string key, QuotaCategory category, std::string message) {
    return {std::move(key), category, std::move(message)};
}

const std::string kTokensPerMin = "Rate limit reached for o4 on tokens per min (TPM): Limit 30000";
// The JSON behind the prefix supplies both the shown text and the category, so the result is
// "Daily limit" and Daily, not the whole line.
const std::string kClaude429 = R"(API Error: 429 {"type":"error","error":{"type":"rate_limit_error","message":"Daily limit"}})";
const std::string kCursorLog = R"(structured-log.info {"metadata":{"outcome":"error","error_text":"You hit the Opus limit"}})";

std::vector<QuotaCase> cases() {
    return {
        {"codex tokens per min", AgentKind::Codex, kTokensPerMin, info("codex", QuotaCategory::Tokens, kTokensPerMin)},
        {"codex error code without message", AgentKind::Codex, R"({"type":"error","code":"rate_limit_exceeded"})",
         info("codex", QuotaCategory::Unknown, R"({"code":"rate_limit_exceeded","type":"error"})")},
        {"codex kelvin sign for k", AgentKind::Codex, "tO\xE2\x84\xAA" "ENS PER MIN",
         info("codex", QuotaCategory::Tokens, "tO\xE2\x84\xAA" "ENS PER MIN")},
        {"codex dotted capital I stays two characters", AgentKind::Codex, "RATE L\xC4\xB0MIT REACHED", std::nullopt},
        {"claude 429 with detail", AgentKind::Claude, kClaude429, info("claude", QuotaCategory::Daily, "Daily limit")},
        {"claude prefix without brace", AgentKind::Claude, "Error: 429 slow down",
         info("claude", QuotaCategory::Unknown, "Error: 429 slow down")},
        {"claude literal before no JSON", AgentKind::Claude, "Failed to load usage data {oops",
         info("claude", QuotaCategory::Unknown, "Failed to load usage data {oops")},
        {"claude result not failed", AgentKind::Claude, R"({"type":"result","subtype":"success","is_error":false,"result":"usage limit"})",
         std::nullopt},
        {"claude failed result", AgentKind::Claude, R"({"type":"result","subtype":"success","is_error":true,"result":"usage limit"})",
         info("claude", QuotaCategory::Unknown, "usage limit")},
        {"gemini batch with empty message", AgentKind::Gemini, R"([{"error":{"code":429,"message":""}}])",
         info("gemini", QuotaCategory::Unknown, R"({"code":429,"message":""})")},
        {"opencode code only", AgentKind::OpenCode, R"({"type":"error","error":{"code":"insufficient_quota"}})",
         info("opencode", QuotaCategory::Unknown, R"({"error":{"code":"insufficient_quota"},"type":"error"})")},
        {"cursor opus limit", AgentKind::Cursor, kCursorLog, info("cursor", QuotaCategory::Unknown, "You hit the Opus limit")},
        {"cursor other outcome", AgentKind::Cursor,
         R"(structured-log.info {"metadata":{"outcome":"ok","error_text":"You hit the Opus limit"}})", std::nullopt},
        {"pi failed response", AgentKind::Pi, R"({"type":"response","success":false,"error":"429 Too Many Requests"})",
         info("pi", QuotaCategory::Requests, "429 Too Many Requests")},
        {"pi successful response", AgentKind::Pi, R"({"type":"response","success":true,"error":"429 Too Many Requests"})",
         std::nullopt},
        {"pi overloaded text", AgentKind::Pi, "server overloaded", info("pi", QuotaCategory::Unknown, "server overloaded")},
        {"pi raw bytes", AgentKind::Pi, "rate limit \xFF", std::nullopt},
        {"the built-in agent", AgentKind::Tarnex, "rate limit reached", std::nullopt},
    };
}

TEST(Quota, EachAgentsRulesFindItsLimitMessages) {
    // Uses the real classifier, so the rows also depend on how a line is sorted: the stray byte
    // makes Pi's line raw bytes, and no limit is found despite the words.
    for (const QuotaCase& c : cases())
        EXPECT_EQ(detect_quota_exceeded(c.kind, classify_output_line(c.line)), c.expected) << c.what;
}

TEST(Quota, TheWindowIsReadFromWholeWords) {
    // "holiday" contains "day" but is no daily window, so whole words count. What is limited
    // outranks the time: "tokens per minute" gives Tokens. A monthly quota has no category here
    // and stays Unknown.
    const std::vector<std::pair<std::string, QuotaCategory>> windows = {
        {"try again in 5 hours", QuotaCategory::Hourly},   {"your monthly quota", QuotaCategory::Unknown},
        {"closed for the holiday", QuotaCategory::Unknown}, {"limit of one per day", QuotaCategory::Daily},
        {"resets in a day", QuotaCategory::Daily},          {"day limit reached", QuotaCategory::Daily},
        {"weekly cap", QuotaCategory::Weekly},              {"requests per minute", QuotaCategory::Requests},
        {"tokens per minute", QuotaCategory::Tokens},       {"DAILY", QuotaCategory::Daily},
    };
    for (const auto& [message, category] : windows) EXPECT_EQ(parse_quota_window(message), category) << message;
}

TEST(Quota, LongMessagesAreCutAtACharacterStart) {
    const std::string euro = "\xE2\x82\xAC";  // three bytes
    // The euro sign takes bytes 499 to 501, so a cut at 500 would split it; the cut moves back to
    // 499 and drops the sign whole.
    const std::string message = std::string(499, 'a') + euro + std::string(98, 'b');
    ASSERT_EQ(message.size(), 600u);
    EXPECT_EQ(truncate_quota_message(message), std::string(499, 'a'));
    // Exactly 500 bytes is still within the limit and stays as it is.
    EXPECT_EQ(truncate_quota_message(std::string(500, 'c')), std::string(500, 'c'));
    // 19 bytes of matching words and 600 more make 619, which shows that detection itself applies
    // the cut to the message it returns.
    const std::string line = "rate limit reached " + std::string(600, 'x');
    EXPECT_EQ(detect_quota_exceeded(AgentKind::Codex, classify_output_line(line))->raw_message.size(), 500u);
}

}  // namespace
}  // namespace plumewise::agents::sdk::dialects
