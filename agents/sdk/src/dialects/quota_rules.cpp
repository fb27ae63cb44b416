/*
 * Holds the rule tables that quota_match walks, and picks one by agent kind. Entries are tried in
 * the written order and the first match supplies the message, so an earlier rule hides the later
 * ones on a line that both match. An entry has a kind, patterns and a literal; patterns are in
 * lower case because they are compared with lowered text.
 */
#include "plumewise/agents/sdk/dialects/quota.hpp"

namespace plumewise::agents::sdk::dialects {

namespace {

using J = JsonRuleKind;
using T = TextRuleKind;

// "Error: 429 Too Many Requests" has no JSON detail, so it fails the Status429WithDetail rule and
// is caught further down by PrefixWithDetail, which keeps the whole line.
const QuotaRuleSet kClaude = {
    .text = {{T::LiteralWithDetail, {}, "Failed to load usage data"},
             {T::Status429WithDetail, {}, ""},
             {T::All, {"api error:", "rate limit reached"}, ""},
             {T::All, {"api error:", "rate limited"}, ""},
             {T::All, {"api error:", "request rejected", "429"}, ""},
             {T::Any, {"you've hit your limit", "you've hit your usage limit"}, ""},
             {T::All, {"hit your limit", "reset"}, ""},
             {T::Any, {"http 429"}, ""},
             {T::All, {"429", "rate_limit_error"}, ""},
             {T::PrefixWithDetail, {}, "Error: 429"},
             {T::Any, {"usage limit", "rate limit"}, ""}},
    .json = {{J::RateLimitErrorObject, {}, ""},
             {J::FailedResultMentioning, {"usage", "limit"}, ""},
             {J::ErrorInsideBatch, {}, ""}},
};

const QuotaRuleSet kCodex = {
    .text = {{T::Any, {"rate limit reached", "tokens per min", "429 too many requests", "rate_limit_exceeded"}, ""}},
    .json = {{J::CodexRateLimit, {}, ""}},
};

// The single quotes in "'code'" belong to the pattern and must appear in the line.
const QuotaRuleSet kGemini = {
    .text = {{T::Any, {"resource_exhausted"}, ""},
             {T::Any, {"rate limit exceeded"}, ""},
             {T::All, {"429", "quota exceeded"}, ""},
             {T::All, {"429", "rate limit"}, ""},
             {T::All, {"error", "429", "rate limit"}, ""},
             {T::All, {"error", "429", "'code'"}, ""}},
    .json = {{J::ProviderStatus, {}, ""}},
};

const QuotaRuleSet kOpenCode = {
    .text = {{T::Any, {"rate-limited", "daily token quota exceeded", "insufficient_quota"}, ""},
             {T::All, {"too many requests", "quota exceeded"}, ""}},
    .json = {{J::ErrorCodeEquals, {}, "insufficient_quota"},
             {J::ErrorMentioning, {"quota", "rate limit", "insufficient_quota", "429"}, ""}},
};

// StructuredLog fails on lines without the log marker, which leaves them to the phrase rule.
const QuotaRuleSet kCursor = {
    .text = {{T::StructuredLog, {}, ""}, {T::Any, {"you've hit your usage limit", "usage limit for"}, ""}},
    .json = {{J::ErrorMentioning, {"rate limit", "quota exceeded", "usage limit"}, ""}},
};

// Has no rules, so quota_match returns nullopt for every line.
const QuotaRuleSet kNone = {};

}  // namespace

// The reference is to a constant with static lifetime, so callers may keep it.
const QuotaRuleSet& quota_rule_set(kinds::AgentKind kind) {
    using kinds::AgentKind;
    switch (kind.value()) {
        case AgentKind::Claude: return kClaude;
        case AgentKind::Codex: return kCodex;
        case AgentKind::Gemini: return kGemini;
        case AgentKind::OpenCode: return kOpenCode;
        case AgentKind::Cursor: return kCursor;
        default: return kNone;
    }
}

}  // namespace plumewise::agents::sdk::dialects
