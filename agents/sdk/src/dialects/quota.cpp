/*
 * Decides whether one classified output line reports a used-up quota or a rate limit, and if so
 * returns the agent key, the quota window and a shortened message. detect_quota_exceeded sends Pi
 * to its own check and kinds with a rule table through quota_match. Text rules run on a RawLine,
 * JSON rules on a JsonLine, and the first rule that matches decides the result. A rule yields a
 * Match, which `record` turns into the returned info. Lines of raw bytes match nothing.
 */
#include "plumewise/agents/sdk/dialects/quota.hpp"

#include <algorithm>

#include "plumewise/agents/sdk/dialects/json_fields.hpp"
#include "plumewise/foundation/text/full_lower_case.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::agents::sdk::dialects {

namespace {

using nlohmann::json;
using foundation::text::to_lower_unicode_full;

constexpr std::size_t kMessageLimit = 500;

/// What a rule matched: the message kept, and the text its window is read from (they differ only
/// when a missing message falls back to the line's JSON text).
struct Match {
    std::string message;
    std::string window_text;
};

Match whole(std::string text) { return {text, text}; }

bool contains(std::string_view text, std::string_view pattern) { return text.find(pattern) != std::string_view::npos; }

// Patterns must be lower case, since they are compared with lowered text. An empty list matches
// nothing.
bool any_of(std::string_view lowered, const std::vector<std::string_view>& patterns) {
    return std::any_of(patterns.begin(), patterns.end(), [&](std::string_view p) { return contains(lowered, p); });
}

// An empty list matches every text, so a rule of kind All needs at least one pattern.
bool all_of(std::string_view lowered, const std::vector<std::string_view>& patterns) {
    return std::all_of(patterns.begin(), patterns.end(), [&](std::string_view p) { return contains(lowered, p); });
}

/// The text from `pos` to the end as one JSON document; trailing text makes it none.
std::optional<json> json_from(std::string_view line, std::size_t pos) {
    // `find` gives npos when the line has no brace, and `substr` would throw on it.
    if (pos == std::string_view::npos) return std::nullopt;
    json value = json::parse(line.substr(pos), nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

/// error.message when error.type (or, failing that, error.code) is "rate_limit_error".
std::optional<std::string> rate_limit_message(const json* value) {
    const json* error = member(value, "error");
    if (!error) return std::nullopt;
    std::optional<std::string> type = string_field(error, "type");
    if (type != "rate_limit_error" && string_field(error, "code") != "rate_limit_error") return std::nullopt;
    // A matching error without a string message also gives nullopt, so callers can't tell it from
    // no match.
    return string_field(error, "message");
}

std::optional<std::string> detail_at(std::string_view line, std::size_t pos) {
    std::optional<json> value = json_from(line, pos);
    return value ? rate_limit_message(&*value) : std::nullopt;
}

// Parses the line from its first brace and looks at `metadata`, which must have the outcome
// "error". It matches on an exhausted grpc_code, on "usage limit" in error_text, or on "limit"
// together with "slow pool" or "opus": "Opus limit reached" passes by the last test.
std::optional<Match> structured_log(std::string_view line) {
    const std::size_t brace = line.find('{');
    std::optional<json> value = json_from(line, brace);
    const json* metadata = value ? member(&*value, "metadata") : nullptr;
    if (!metadata || !metadata->is_object() || !field_is(*metadata, "outcome", "error")) return std::nullopt;
    const std::string g = to_lower_unicode_full(string_field(metadata, "grpc_code").value_or(""));
    const std::optional<std::string> error_text = string_field(metadata, "error_text");
    const std::string e = to_lower_unicode_full(error_text.value_or(""));
    const bool limit = contains(e, "limit") && (contains(e, "slow pool") || contains(e, "opus"));
    if (!contains(g, "resource_exhausted") && !contains(e, "usage limit") && !limit) return std::nullopt;
    // A match on grpc_code may come without an error_text; the JSON part of the line then serves
    // as the message.
    return whole(error_text ? *error_text : std::string(line.substr(brace)));
}

// Patterns are compared with `lowered`, but literals and the log marker are searched in the line
// as printed, so their case matters.
std::optional<Match> text_rule(const TextRule& rule, std::string_view line, std::string_view lowered) {
    switch (rule.kind) {
        case TextRuleKind::Any:
            if (any_of(lowered, rule.patterns)) return whole(std::string(line));
            return std::nullopt;
        case TextRuleKind::All:
            if (all_of(lowered, rule.patterns)) return whole(std::string(line));
            return std::nullopt;
        case TextRuleKind::LiteralWithDetail: {
            const std::size_t at = line.find(rule.literal);
            if (at == std::string_view::npos) return std::nullopt;
            // The search for the brace starts after the literal, so one that comes before it is
            // ignored. If no rate_limit_error message can be read there, the whole line is kept.
            return whole(detail_at(line, line.find('{', at + rule.literal.size())).value_or(std::string(line)));
        }
        case TextRuleKind::PrefixWithDetail:
            if (!line.starts_with(rule.literal)) return std::nullopt;
            return whole(detail_at(line, line.find('{')).value_or(std::string(line)));
        case TextRuleKind::Status429WithDetail: {
            if (!contains(line, "429")) return std::nullopt;
            std::optional<std::string> detail = detail_at(line, line.find('{'));
            // A bare 429 isn't enough here: without a readable detail the rule fails and later
            // rules get their turn.
            if (!detail) return std::nullopt;
            return whole(*detail);
        }
        case TextRuleKind::StructuredLog:
            if (!contains(line, "structured-log.info")) return std::nullopt;
            return structured_log(line);
    }
    return std::nullopt;
}

std::optional<Match> mentioning(const json& line, std::string_view name, const std::vector<std::string_view>& patterns) {
    std::optional<std::string> text = string_field(line, name);
    if (!text || !any_of(to_lower_unicode_full(*text), patterns)) return std::nullopt;
    return whole(*text);
}

// Looks only at the first element of the array. Its `error` may be a string that itself contains
// JSON, which is parsed and checked first, or an object with a further `error` inside:
// [{"error":{"error":{"type":"rate_limit_error","message":"Slow down"}}}] gives "Slow down".
std::optional<Match> error_inside_batch(const json& line) {
    if (!line.is_array() || line.empty()) return std::nullopt;
    const json* error = member(line.front(), "error");
    if (!error) return std::nullopt;
    if (error->is_string()) {
        json inner = json::parse(error->get_ref<const std::string&>(), nullptr, false);
        if (!inner.is_discarded()) {
            if (std::optional<std::string> message = rate_limit_message(&inner)) return whole(*message);
        }
    }
    if (std::optional<std::string> message = rate_limit_message(error)) return whole(*message);
    return std::nullopt;
}

// Accepts the object that holds `error` directly or as the first element of an array. Code 429
// counts only as an integer, so a quoted "429" needs the status RESOURCE_EXHAUSTED to match.
std::optional<Match> provider_status(const json& line) {
    const json* target = line.is_array() ? (line.empty() ? nullptr : &line.front()) : &line;
    const json* error = member(target, "error");
    if (!error || !error->is_object()) return std::nullopt;
    const json* code = member(error, "code");
    const bool exhausted = (code && code->is_number_integer() && *code == 429) ||
                           field_is(*error, "status", "RESOURCE_EXHAUSTED");
    if (!exhausted) return std::nullopt;
    std::optional<std::string> message = string_field(error, "message");
    return whole(message && !message->empty() ? *message : compact_json(*error));
}

/// `message` when not empty, else the line's JSON text with the window read from nothing.
Match message_or_line(const std::optional<std::string>& message, const json& line) {
    if (message && !message->empty()) return whole(*message);
    return {compact_json(line), message.value_or("")};
}

std::optional<Match> json_rule(const JsonRule& rule, const json& line) {
    const bool is_error = field_is(line, "type", "error");
    switch (rule.kind) {
        case JsonRuleKind::RateLimitErrorObject: {
            std::optional<std::string> message = is_error ? rate_limit_message(&line) : std::nullopt;
            return message ? std::optional(whole(*message)) : std::nullopt;
        }
        case JsonRuleKind::ErrorMentioning:
            return is_error ? mentioning(line, "message", rule.patterns) : std::nullopt;
        case JsonRuleKind::FailedResultMentioning: {
            const json* failed = member(line, "is_error");
            if (!field_is(line, "type", "result")) return std::nullopt;
            // Either the subtype "error" or `is_error` true is enough to mark the result as
            // failed.
            if (!field_is(line, "subtype", "error") && !(failed && *failed == true)) return std::nullopt;
            // A `message` that mentions a pattern wins over `result`; one that doesn't leaves
            // `result` to be tried.
            if (std::optional<Match> match = mentioning(line, "message", rule.patterns)) return match;
            return mentioning(line, "result", rule.patterns);
        }
        case JsonRuleKind::ErrorInsideBatch:
            return error_inside_batch(line);
        case JsonRuleKind::ProviderStatus:
            return provider_status(line);
        case JsonRuleKind::ErrorCodeEquals: {
            const json* error = member(line, "error");
            if (!is_error || !error) return std::nullopt;
            std::optional<std::string> type = string_field(error, "type");
            // `code` is read only when there is no string `type`. A type with another value ends
            // the rule, unlike in rate_limit_message, which then still tries the code.
            if (!type) type = string_field(error, "code");
            if (type != rule.literal) return std::nullopt;
            return message_or_line(string_field(error, "message"), line);
        }
        case JsonRuleKind::CodexRateLimit: {
            std::optional<std::string> message = string_field(line, "message");
            const bool limited = field_is(line, "code", "rate_limit_exceeded") ||
                                 (message && contains(to_lower_unicode_full(*message), "rate limit"));
            if (!is_error || !limited) return std::nullopt;
            return message_or_line(message, line);
        }
    }
    return std::nullopt;
}

// The window is read from the uncut text, so one named after byte 500 still counts.
events::QuotaExceededInfo record(std::string_view agent_key, const Match& match) {
    return {std::string(agent_key), parse_quota_window(match.window_text), truncate_quota_message(match.message)};
}

// Uses the fixed phrases of mentions_rate_limit instead of a rule table. A JSON line counts when
// its type is "error", or "response" without `success` true, and it has an `error` field; a
// missing `success` is taken as failure.
std::optional<events::QuotaExceededInfo> pi_quota(const ClassifiedLine& line) {
    if (const auto* text = std::get_if<events::RawLine>(&line)) {
        if (!mentions_rate_limit(text->line)) return std::nullopt;
        return record("pi", whole(text->line));
    }
    const auto* parsed = std::get_if<events::JsonLine>(&line);
    if (!parsed) return std::nullopt;
    const json& value = parsed->value.get();
    const json* success = member(value, "success");
    const bool counts = field_is(value, "type", "error") || (field_is(value, "type", "response") && !(success && *success == true));
    const json* error = member(value, "error");
    if (!counts || !error) return std::nullopt;
    std::optional<std::string> text = string_field(error, "message");
    // `error` may be a plain string; an object without a string message is searched and kept as
    // JSON.
    if (!text) text = error->is_string() ? error->get<std::string>() : compact_json(*error);
    if (!mentions_rate_limit(*text)) return std::nullopt;
    return record("pi", whole(*text));
}

}  // namespace

std::optional<events::QuotaExceededInfo> quota_match(std::string_view agent_key, const QuotaRuleSet& rules,
                                                     const ClassifiedLine& line) {
    if (const auto* text = std::get_if<events::RawLine>(&line)) {
        const std::string lowered = to_lower_unicode_full(text->line);
        for (const TextRule& rule : rules.text) {
            if (std::optional<Match> match = text_rule(rule, text->line, lowered)) return record(agent_key, *match);
        }
    } else if (const auto* parsed = std::get_if<events::JsonLine>(&line)) {
        for (const JsonRule& rule : rules.json) {
            if (std::optional<Match> match = json_rule(rule, parsed->value.get())) return record(agent_key, *match);
        }
    }
    return std::nullopt;
}

std::optional<events::QuotaExceededInfo> detect_quota_exceeded(kinds::AgentKind kind, const ClassifiedLine& line) {
    if (kind == kinds::AgentKind::Tarnex) return std::nullopt;
    if (kind == kinds::AgentKind::Pi) return pi_quota(line);
    return quota_match(kind.key(), quota_rule_set(kind), line);
}

bool mentions_rate_limit(std::string_view text) {
    static const std::vector<std::string_view> patterns = {"rate_limit_error", "rate limit",         "429",
                                                           "overloaded",       "insufficient_quota", "quota exceeded"};
    return any_of(to_lower_unicode_full(text), patterns);
}

// The order of the tests settles texts that name several windows or units. "5-hour limit, resets
// weekly" is Hourly, and "requests per day" is Daily because the day is tested before "request".
events::QuotaCategory parse_quota_window(std::string_view message) {
    using events::QuotaCategory;
    const std::string m = to_lower_unicode_full(message);
    if (contains(m, "hour")) return QuotaCategory::Hourly;
    // Returns at once, so that "monthly token limit" is Unknown and not Tokens.
    if (contains(m, "month")) return QuotaCategory::Unknown;
    // The leading space in " day " keeps "today at noon" from counting as a daily window.
    if (contains(m, "per day") || contains(m, "daily") || contains(m, " day ") || m.ends_with(" day") ||
        m.starts_with("day ") || contains(m, "day,"))
        return QuotaCategory::Daily;
    if (contains(m, "week")) return QuotaCategory::Weekly;
    if (contains(m, "long context") || contains(m, "token")) return QuotaCategory::Tokens;
    if (contains(m, "request")) return QuotaCategory::Requests;
    return QuotaCategory::Unknown;
}

std::string truncate_quota_message(std::string_view message) {
    if (message.size() <= kMessageLimit) return std::string(message);
    // Byte 500 may fall inside a multi-byte character; moving the cut back to its start keeps that
    // character from being split.
    return std::string(message.substr(0, foundation::text::floor_char_boundary(message, kMessageLimit)));
}

}  // namespace plumewise::agents::sdk::dialects
