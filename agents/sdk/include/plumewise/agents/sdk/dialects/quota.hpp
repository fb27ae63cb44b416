#pragma once

// Quota and rate-limit detection: whether one output line announces that the agent ran out of
// quota or hit a provider's rate limit. Each agent's rules are data, tried in order.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/agents/sdk/dialects/output_line.hpp"
#include "plumewise/agents/sdk/events/event_records.hpp"
#include "plumewise/agents/sdk/kinds/agent_kind.hpp"

namespace plumewise::agents::sdk::dialects {

enum class TextRuleKind { Any, All, LiteralWithDetail, PrefixWithDetail, Status429WithDetail, StructuredLog };
enum class JsonRuleKind {
    RateLimitErrorObject,
    ErrorMentioning,
    FailedResultMentioning,
    ErrorInsideBatch,
    ProviderStatus,
    ErrorCodeEquals,
    CodexRateLimit,
};

/// A rule is a kind with lower-case patterns or one literal (whose case is kept).
struct TextRule {
    TextRuleKind kind;
    std::vector<std::string_view> patterns;
    std::string_view literal;
};
struct JsonRule {
    JsonRuleKind kind;
    std::vector<std::string_view> patterns;
    std::string_view literal;
};
struct QuotaRuleSet {
    std::vector<TextRule> text;  // for RawLine lines
    std::vector<JsonRule> json;  // for JsonLine lines
};

/// The rules of one of the five agents with rule tables (not Pi, not the built-in agent).
const QuotaRuleSet& quota_rule_set(kinds::AgentKind kind);

/// The condition `line` announces in `kind`'s words; RawBytes lines announce nothing.
std::optional<events::QuotaExceededInfo> detect_quota_exceeded(kinds::AgentKind kind, const ClassifiedLine& line);
/// The first rule of `rules` that matches decides.
std::optional<events::QuotaExceededInfo> quota_match(std::string_view agent_key, const QuotaRuleSet& rules,
                                                     const ClassifiedLine& line);

/// Whether the lowered text names a rate limit, an overload or an exhausted quota.
bool mentions_rate_limit(std::string_view text);
/// The window a quota message names, by whole words ("holiday" names no day).
events::QuotaCategory parse_quota_window(std::string_view message);
/// At most the first 500 bytes, never cut inside a character.
std::string truncate_quota_message(std::string_view message);

}  // namespace plumewise::agents::sdk::dialects
