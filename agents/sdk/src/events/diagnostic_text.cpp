/*
 * Renders an event payload as readable text, either `Name(value)` or `Name { field: value }`. The
 * payload's active alternative selects a `describe` overload, which names the fields to show, and
 * the `render` overload for a field's type writes its value. `DebugRecord` joins the fields, and
 * records, optionals and lists nest because their rendering calls `render` again. The overloads
 * depend on their order in the source, as the templates see only what is declared above them.
 */
#include <cmath>
#include <concepts>
#include <type_traits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "plumewise/agents/sdk/events/agent_event.hpp"
#include "plumewise/foundation/text/debug_text.hpp"

namespace plumewise::agents::sdk::events {

namespace {

std::string render(const std::string& text) { return foundation::text::debug_quoted(text); }
// Being no template, this wins over the general optional overload below, so optional strings take
// their text from `debug_optional`.
std::string render(const std::optional<std::string>& text) { return foundation::text::debug_optional(text); }
// `bool` is an integral type too; without this overload the next one would take it and print 1 or
// 0.
std::string render(bool value) { return value ? "true" : "false"; }
std::string render(std::integral auto value) { return std::to_string(value); }

// Always with a fraction or an exponent, so that a cost reads as a float: 1.0, 0.25, 1e-7.
std::string render(double value) {
    // Formatted with the shortest digits that read back as the same number, so 1.0 comes out as
    // `1` and needs the fraction added below.
    std::string text = fmt::format("{}", value);
    // Infinity and NaN are left as they are, or they would become `inf.0` and `nan.0`. The test
    // for `e` keeps a text such as `1e+20`, which has no point, from getting a fraction after its
    // exponent.
    if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

// Invalid UTF-8 inside a value is replaced, since the rendering never fails.
std::string render(const foundation::json::JsonValue& value) {
    // An indent of -1 keeps the JSON on one line, and `false` leaves non-ASCII characters
    // unescaped. The default error handler would throw on invalid UTF-8.
    return value.get().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

template <class Enum>
    requires std::is_enum_v<Enum>
std::string render(Enum value) {
    // An enum can be rendered only if a `display_name` overload accepts it; one without fails to
    // compile.
    return std::string(display_name(value));
}

// Declared ahead of the templates below, which could not find these overloads otherwise: ordinary
// lookup in a template sees only earlier declarations, and lookup by argument type does not reach
// into the unnamed namespace. A new record type that occurs inside an optional, a list or a field
// needs its declaration here as well.
std::string render(const StreamMessage& message);
std::string render(const TokenUsage& usage);
std::string render(const QuotaExceededInfo& info);
std::string render(const ToolDefinitionSnapshot& tool);

template <class T>
std::string render(const std::optional<T>& value) {
    // Keeps an absent value apart from a zero or empty one: an optional number holding 0 gives
    // `Some(0)`, an empty one `None`.
    return value ? "Some(" + render(*value) + ")" : "None";
}

template <class T>
std::string render(const std::vector<T>& items) {
    std::string text = "[";
    // The separator goes before each item but the first, so an empty list gives `[]` and two
    // numbers give `[1, 2]`.
    for (std::size_t i = 0; i < items.size(); ++i) text += (i > 0 ? ", " : "") + render(items[i]);
    return text + "]";
}

// `Name { a: 1, b: "x" }`, built one field at a time.
class DebugRecord {
public:
    explicit DebugRecord(std::string_view name) : text_(name) {}

    template <class T>
    DebugRecord& field(std::string_view name, const T& value) {
        // The opening brace is written with the first field rather than in the constructor,
        // because only then is it known that the record has fields.
        text_ += empty_ ? " { " : ", ";
        empty_ = false;
        text_.append(name).append(": ").append(render(value));
        return *this;
    }

    // Closes the brace only if a field opened it; a record without fields is its bare name. The
    // text itself is not altered, so further fields could still follow.
    std::string str() const { return empty_ ? text_ : text_ + " }"; }

private:
    std::string text_;
    bool empty_ = true;
};

// For kinds that show one value without a field name. If that value is a record, the two forms
// nest, as in `Name(StreamMessage { text: ... })`.
template <class T>
std::string unnamed(std::string_view name, const T& value) {
    return std::string(name) + "(" + render(value) + ")";
}

std::string render(const StreamMessage& message) {
    // The names are literals and the order is that of the calls, so renaming or moving a member of
    // the struct leaves the text as it is.
    return DebugRecord("StreamMessage")
        .field("text", message.text)
        .field("phase", message.phase)
        .field("role", message.role)
        .field("kind", message.kind)
        .field("source", message.source)
        .field("raw_line_seq", message.raw_line_seq)
        .field("turn_id", message.turn_id)
        .str();
}

// Used for the `usage` field of a usage line. Counts the agent did not report show as `None`,
// which tells them from a reported `Some(0)`.
std::string render(const TokenUsage& usage) {
    return DebugRecord("TokenUsage")
        .field("input_tokens", usage.input_tokens)
        .field("output_tokens", usage.output_tokens)
        .field("total_tokens", usage.total_tokens)
        .field("cache_read_tokens", usage.cache_read_tokens)
        .field("cache_creation_tokens", usage.cache_creation_tokens)
        .field("reasoning_tokens", usage.reasoning_tokens)
        .str();
}

// Nested as the `info` field of a `QuotaExceeded` payload, whose own record adds the line number
// next to it.
std::string render(const QuotaExceededInfo& info) {
    return DebugRecord("QuotaExceededInfo")
        .field("agent_key", info.agent_key)
        .field("category", info.category)
        .field("raw_message", info.raw_message)
        .str();
}

std::string render(const ToolDefinitionSnapshot& tool) {
    return DebugRecord("ToolDefinitionSnapshot")
        .field("name", tool.name)
        .field("description", tool.description)
        .field("input_schema", tool.input_schema)
        .str();
}

// One overload per kind, each listing the kind's fields in their order.
std::string describe(std::string_view name, const JsonLine& p) { return unnamed(name, p.value); }
std::string describe(std::string_view name, const RawLine& p) { return unnamed(name, p.line); }
std::string describe(std::string_view name, const RawBytes& p) { return unnamed(name, p.bytes); }
// `name` is the payload's kind name, while the record inside the parentheses writes its own,
// `StreamMessage`.
std::string describe(std::string_view name, const StreamMessage& p) { return unnamed(name, p); }

std::string describe(std::string_view name, const ToolUse& p) {
    return DebugRecord(name).field("call_id", p.call_id).field("tool_name", p.tool_name).field("input", p.input).str();
}

// Tool results of agent programs and of the built-in agent share their field names.
template <class Kind>
    requires std::same_as<Kind, ToolResult> || std::same_as<Kind, TarnexToolResult>
std::string describe(std::string_view name, const Kind& p) {
    return DebugRecord(name)
        .field("call_id", p.call_id)
        .field("output", p.output)
        .field("is_error", p.is_error)
        .field("duration_ms", p.duration_ms)
        .field("started_at_ms", p.started_at_ms)
        .str();
}

std::string describe(std::string_view name, const TokenUsageLine& p) {
    return DebugRecord(name)
        .field("usage", p.usage)
        .field("source", p.source)
        .field("raw_agent_line_seq", p.raw_agent_line_seq)
        .str();
}

std::string describe(std::string_view name, const QuotaExceeded& p) {
    return DebugRecord(name).field("info", p.info).field("raw_agent_line_seq", p.raw_agent_line_seq).str();
}

std::string describe(std::string_view name, const RawTransportLine& p) {
    return DebugRecord(name).field("raw", p.raw).field("stream", p.stream).field("seq", p.seq).str();
}

// The constraint also separates this template from the one for tool results: both have the same
// parameters, and without their `requires` clauses the second would redefine the first.
template <class Kind>
    requires std::same_as<Kind, TarnexTextDelta> || std::same_as<Kind, TarnexTextFinal>
std::string describe(std::string_view name, const Kind& p) {
    return DebugRecord(name).field("content", p.content).field("turn_id", p.turn_id).str();
}

std::string describe(std::string_view name, const TarnexToolUse& p) {
    return DebugRecord(name)
        .field("tool_name", p.tool_name)
        .field("tool_input", p.tool_input)
        .field("call_id", p.call_id)
        .str();
}

std::string describe(std::string_view name, const TarnexSubagentSpawn& p) {
    return DebugRecord(name).field("subagent_id", p.subagent_id).field("workdir", p.workdir).str();
}

std::string describe(std::string_view name, const TarnexSubagentResult& p) {
    return DebugRecord(name)
        .field("subagent_id", p.subagent_id)
        .field("status", p.status)
        .field("changed_files", p.changed_files)
        .field("key_findings", p.key_findings)
        .field("final_message", p.final_message)
        .str();
}

std::string describe(std::string_view name, const TarnexContextCompressed& p) {
    return DebugRecord(name)
        .field("original_tokens", p.original_tokens)
        .field("compressed_tokens", p.compressed_tokens)
        .field("turns_summarized", p.turns_summarized)
        .str();
}

std::string describe(std::string_view name, const TarnexStepFinish& p) {
    return DebugRecord(name).field("iteration", p.iteration).field("finish_reason", p.finish_reason).str();
}

std::string describe(std::string_view name, const Result& p) {
    return DebugRecord(name).field("text", p.text).field("structured", p.structured).field("session_id", p.session_id).str();
}

std::string describe(std::string_view name, const SessionStarted& p) {
    return DebugRecord(name).field("session_id", p.session_id).str();
}

std::string describe(std::string_view name, const Terminal& p) {
    return DebugRecord(name)
        .field("outcome", p.outcome)
        .field("reason", p.reason)
        .field("message", p.message)
        .field("cost_usd", p.cost_usd)
        .str();
}

std::string describe(std::string_view name, const HarnessSnapshot& p) {
    return DebugRecord(name)
        .field("backend", p.backend)
        .field("model", p.model)
        .field("system_prompt", p.system_prompt)
        .field("tools", p.tools)
        .field("skills", p.skills)
        .field("hooks", p.hooks)
        .str();
}

std::string describe(std::string_view name, const Hook& p) {
    return DebugRecord(name)
        .field("phase", p.phase)
        .field("hook_name", p.hook_name)
        .field("action", p.action)
        .field("payload", p.payload)
        .str();
}

std::string describe(std::string_view name, const OutputLeftOut& p) {
    return DebugRecord(name).field("bytes", p.bytes).str();
}

}  // namespace

std::string diagnostic_text(const AgentEventPayload& payload) {
    // The visitor is compiled for each alternative of the payload, so a new kind needs a
    // `describe` overload that accepts it before this builds. The name is taken from the whole
    // payload, as the alternative alone does not carry it.
    return std::visit([&](const auto& kind) { return describe(payload_kind_name(payload), kind); }, payload);
}

}  // namespace plumewise::agents::sdk::events
