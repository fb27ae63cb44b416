/*
 * Finds the token counts in one JSON line of an agent program and combines the counts of several
 * such lines. A static table says, for one agent kind at a time, which `type` a usage line
 * carries, where its usage object sits and what its counts are called, so the parsing code itself
 * knows no agent. A parsed line carries the source of its agent, and the aggregation relies on
 * that source to choose between adding the lines up and taking the last one.
 */
#include "plumewise/agents/sdk/dialects/token_usage.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "plumewise/agents/sdk/dialects/json_fields.hpp"

namespace plumewise::agents::sdk::dialects {

namespace {

using events::TokenUsage;
using Count = std::optional<std::uint64_t> TokenUsage::*;
using Path = std::vector<std::string_view>;

struct OptionalCount {
    // Needs at least one name: `read_usage` follows the names before the last and reads the count
    // under the last.
    Path path;  // inside the usage object
    Count field;
};

struct UsageShape {
    kinds::AgentKind kind;
    std::vector<std::string_view> types;  // top-level `type` values
    std::string_view event_type;          // for stream events: event.type; empty otherwise
    Path usage;                           // path of the usage object from the line
    std::string_view input;
    std::string_view output;
    std::vector<OptionalCount> optional;
    // Claude: missing input or output counts are 0, and an all-zero report without cache counts
    // says nothing.
    bool zero_when_missing = false;
};

const std::vector<OptionalCount> kClaudeCache = {{{"cache_read_input_tokens"}, &TokenUsage::cache_read_tokens},
                                                  {{"cache_creation_input_tokens"}, &TokenUsage::cache_creation_tokens}};

const std::vector<UsageShape>& shapes() {
    using kinds::AgentKind;
    // Built on the first call. A row that leaves out the last member keeps `zero_when_missing`
    // false, so its input and output counts are both required.
    static const std::vector<UsageShape> table = {
        {AgentKind::Claude, {"result"}, "", {"usage"}, "input_tokens", "output_tokens", kClaudeCache, true},
        {AgentKind::Claude, {"stream_event"}, "message_start", {"event", "message", "usage"}, "input_tokens",
         "output_tokens", kClaudeCache, true},
        {AgentKind::Claude, {"stream_event"}, "message_delta", {"event", "usage"}, "input_tokens", "output_tokens",
         kClaudeCache, true},
        {AgentKind::Codex, {"turn.completed"}, "", {"usage"}, "input_tokens", "output_tokens",
         {{{"cached_input_tokens"}, &TokenUsage::cache_read_tokens}}},
        {AgentKind::Gemini, {"result"}, "", {"stats"}, "input_tokens", "output_tokens",
         {{{"total_tokens"}, &TokenUsage::total_tokens}, {{"cached"}, &TokenUsage::cache_read_tokens}}},
        {AgentKind::OpenCode, {"step_finish"}, "", {"part", "tokens"}, "input", "output",
         {{{"total"}, &TokenUsage::total_tokens},
          {{"reasoning"}, &TokenUsage::reasoning_tokens},
          {{"cache", "read"}, &TokenUsage::cache_read_tokens},
          {{"cache", "write"}, &TokenUsage::cache_creation_tokens}}},
        {AgentKind::Cursor, {"result"}, "", {"usage"}, "inputTokens", "outputTokens",
         {{{"cacheReadTokens"}, &TokenUsage::cache_read_tokens}, {{"cacheWriteTokens"}, &TokenUsage::cache_creation_tokens}}},
        {AgentKind::Pi, {"message_end", "turn_end"}, "", {"message", "usage"}, "input", "output",
         {{{"cacheRead"}, &TokenUsage::cache_read_tokens}, {{"cacheWrite"}, &TokenUsage::cache_creation_tokens}}},
    };
    return table;
}

// An empty path gives back `value` itself, which is what a count directly inside the usage object
// needs.
const nlohmann::json* follow(const nlohmann::json* value, std::span<const std::string_view> path) {
    for (std::string_view name : path) value = member(value, name);
    return value;
}

bool matches(const UsageShape& shape, const nlohmann::json& line) {
    const std::optional<std::string> type = string_field(line, "type");
    if (!type || std::find(shape.types.begin(), shape.types.end(), *type) == shape.types.end()) return false;
    // A stream event must match twice, as several rows share the type `stream_event`. A line
    // without an inner type yields an empty optional, which equals no event type.
    return shape.event_type.empty() || string_field(member(line, "event"), "type") == shape.event_type;
}

std::optional<TokenUsage> read_usage(const UsageShape& shape, const nlohmann::json* object) {
    if (!object || !object->is_object()) return std::nullopt;
    std::optional<std::uint64_t> input = count_field(object, shape.input);
    std::optional<std::uint64_t> output = count_field(object, shape.output);
    // Comes before the check for missing counts, so that check can only turn away rows that do not
    // default to zero.
    if (shape.zero_when_missing) {
        input = input.value_or(0);
        output = output.value_or(0);
    }
    if (!input || !output) return std::nullopt;
    TokenUsage usage{.input_tokens = *input, .output_tokens = *output};
    bool any_optional = false;
    for (const OptionalCount& count : shape.optional) {
        const Path& path = count.path;
        // With `{"cache", "read"}` this steps into `cache` and reads `read` there; with
        // `{"cached"}` the leading part is empty and `cached` is read from the usage object
        // itself.
        usage.*count.field = count_field(follow(object, std::span(path).first(path.size() - 1)), path.back());
        any_optional = any_optional || (usage.*count.field).has_value();
    }
    // Presence counts here, not size: zero input and output with a cache count of 0 is still
    // reported, while the same line without a cache count is not.
    if (shape.zero_when_missing && *input == 0 && *output == 0 && !any_optional) return std::nullopt;
    return usage;
}

// The sum stays empty until a first count arrives, so "never reported" remains distinct from 0:
// none, 5, none, 3 gives 8, and only absent counts give none.
void add_count(std::optional<std::uint64_t>& sum, const std::optional<std::uint64_t>& count) {
    if (count) sum = sum.value_or(0) + *count;
}

}  // namespace

events::AgentSource agent_source(kinds::AgentKind kind) {
    using events::AgentSource;
    // Indexed by the numeric value of the kind, so the order must follow those values. A value
    // past the end makes `at` throw `std::out_of_range`.
    static constexpr std::array<AgentSource, 7> sources = {AgentSource::Claude, AgentSource::Codex, AgentSource::Gemini,
                                                           AgentSource::OpenCode, AgentSource::Cursor, AgentSource::Pi,
                                                           AgentSource::Tarnex};
    return sources.at(kind.value());
}

std::optional<UsageLine> parse_usage_line(kinds::AgentKind kind, const nlohmann::json& line) {
    for (const UsageShape& shape : shapes()) {
        if (shape.kind != kind || !matches(shape, line)) continue;
        std::optional<TokenUsage> usage = read_usage(shape, follow(&line, shape.usage));
        // The first row that matches decides; a matching line without usable counts ends the
        // search.
        if (!usage) return std::nullopt;
        return UsageLine{*usage, agent_source(kind)};
    }
    return std::nullopt;
}

TokenUsage aggregate_token_usage(std::span<const UsageLine> lines) {
    // `lines` must not be empty, since `front` and `back` have no meaning then. Only the first
    // line's source is looked at, and it settles the rule for the whole span. Lines of 100/10 and
    // 50/5 input/output tokens give 150/15 for Codex and 50/5 for the others.
    if (lines.front().source != events::AgentSource::Codex) return lines.back().usage;
    TokenUsage sum;
    for (const UsageLine& line : lines) {
        sum.input_tokens += line.usage.input_tokens;
        sum.output_tokens += line.usage.output_tokens;
        add_count(sum.total_tokens, line.usage.total_tokens);
        add_count(sum.cache_read_tokens, line.usage.cache_read_tokens);
        add_count(sum.cache_creation_tokens, line.usage.cache_creation_tokens);
        add_count(sum.reasoning_tokens, line.usage.reasoning_tokens);
    }
    return sum;
}

}  // namespace plumewise::agents::sdk::dialects
