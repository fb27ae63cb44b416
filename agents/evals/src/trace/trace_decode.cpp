/*
 * Reads trace events from JSON text or from a parsed value. read_event() takes the sequence number
 * and passes the payload to read_payload(), which finds the tag and turns it into an index.
 * read_kind() then makes an empty payload of that kind, binds its members to a RecordReader by
 * name and lets the reader fill them. Read failures inside surface as JsonReadError, and the two
 * public functions turn them into EvalError.
 */
#include <array>
#include <utility>

#include <nlohmann/json.hpp>

#include "plumewise/agents/evals/trace/outcome_names.hpp"
#include "plumewise/agents/evals/trace/trace_codec.hpp"
#include "plumewise/foundation/json/json_record.hpp"
#include "trace/trace_tags.hpp"

namespace plumewise::agents::evals::trace {

namespace json_input = foundation::json;

namespace {

using Json = nlohmann::json;
using json_input::RecordReader;

// JSON-valued fields take anything; null is the null value unless the field is optional.
Json any_value(const Json& value) { return value; }

// Built once, on first use. An index here stands both for a place in kTraceTags and for an
// alternative of TracePayload, so the two must be kept in the same order, or a tag would select
// the wrong kind.
const json_input::EnumNames<std::size_t>& tag_names() {
    static const json_input::EnumNames<std::size_t> names = [] {
        std::vector<std::pair<std::size_t, std::string_view>> tags;
        for (std::size_t i = 0; i < kTraceTags.size(); ++i) tags.emplace_back(i, kTraceTags[i]);
        return json_input::EnumNames<std::size_t>(std::move(tags));
    }();
    return names;
}

TraceToolDefinition read_tool(const Json& value) {
    TraceToolDefinition tool;
    RecordReader record(value, "struct TraceToolDefinition");
    record.required("name", tool.name);
    record.optional("description", tool.description);
    record.optional("input_schema", tool.input_schema, any_value);
    // The fields must be bound before this call, and the reader holds on to the members of the
    // local tool until then.
    record.read();
    return tool;
}

// Binds the fields of one kind, in declared order (the order of the array form).
void bind_fields(RecordReader& r, RawJson& p) { r.required("data", p.data, any_value); }
void bind_fields(RecordReader& r, RawLine& p) { r.required("line", p.line); }
void bind_fields(RecordReader& r, RawBytes& p) { r.required("b64", p.b64); }
void bind_fields(RecordReader& r, Error& p) { r.required("message", p.message); }
void bind_fields(RecordReader&, Timeout&) {}

void bind_fields(RecordReader& r, TokenUsageLine& p) {
    r.required("usage", p.usage, any_value);
    r.required("source", p.source);
    r.required("raw_agent_line_seq", p.raw_agent_line_seq);
}

void bind_fields(RecordReader& r, Message& p) {
    r.required("text", p.text);
    r.required("role", p.role);
    r.optional("kind", p.kind);
    r.optional("phase", p.phase);
}

void bind_fields(RecordReader& r, ToolUse& p) {
    r.required("call_id", p.call_id);
    r.required("tool_name", p.tool_name);
    r.required("input", p.input, any_value);
}

void bind_fields(RecordReader& r, ToolResult& p) {
    r.required("call_id", p.call_id);
    r.required("output", p.output, any_value);
    r.required("is_error", p.is_error);
    r.optional("duration_ms", p.duration_ms);
    r.optional("started_at_ms", p.started_at_ms);
}

void bind_fields(RecordReader& r, HarnessSnapshot& p) {
    r.required("backend", p.backend);
    r.optional("model", p.model);
    r.optional("system_prompt", p.system_prompt);
    r.defaulted("tools", p.tools, json_input::list_of(read_tool));
    r.defaulted("skills", p.skills, json_input::as_strings);
    r.defaulted("hooks", p.hooks, json_input::as_strings);
}

void bind_fields(RecordReader& r, Hook& p) {
    r.required("phase", p.phase);
    r.required("hook_name", p.hook_name);
    r.required("action", p.action);
    r.optional("payload", p.payload, any_value);
}

void bind_fields(RecordReader& r, Terminal& p) {
    // Uses the same name table as the encoder, so the words written and the words accepted cannot
    // drift apart.
    r.required("outcome", p.outcome, [](const Json& value) { return terminal_outcome_names().read(value); });
    r.optional("reason", p.reason);
    r.optional("message", p.message);
    r.optional("cost_usd", p.cost_usd);
}

void bind_fields(RecordReader& r, Unknown& p) {
    r.required("payload_type", p.payload_type);
    r.required("raw", p.raw);
}

// A payload of each kind with its fields unset, indexed like TracePayload.
TracePayload empty_payload(std::size_t index) {
    static const auto kinds = []<std::size_t... I>(std::index_sequence<I...>) {
        return std::array<TracePayload, sizeof...(I)>{TracePayload(std::in_place_index<I>)...};
    }(std::make_index_sequence<std::variant_size_v<TracePayload>>());
    return kinds.at(index);
}

// The payload with the tag `index`, from its object or its `[tag, field...]` array.
TracePayload read_kind(const Json& value, std::size_t index) {
    TracePayload payload = empty_payload(index);
    if (std::holds_alternative<Timeout>(payload)) return payload;  // every other member is ignored
    // In the array form the tag sits at position 0, so fields start at 1: in
    // ["message","hi","assistant"] the text is element 1 and the role element 2. The object form
    // finds fields by name and starts at 0.
    RecordReader record(value, "internally tagged enum TracePayload", value.is_array() ? 1 : 0);
    // Binds references into payload, which is why payload is declared before the reader and is not
    // moved until read() has run.
    std::visit([&](auto& fields) { bind_fields(record, fields); }, payload);
    record.read();
    return payload;
}

TracePayload read_payload(const Json& value) {
    if (value.is_array()) {
        // Checked before front(), which is undefined on an empty array.
        if (value.empty()) throw json_input::JsonReadError("missing field `type`", &value);
        return read_kind(value, tag_names().read(value.front()));
    }
    if (!value.is_object()) json_input::fail_invalid_type(value, "internally tagged enum TracePayload");
    // Comes before the lookup, so that a payload with two tags is refused and not read as
    // whichever kind the lookup happens to give.
    json_input::refuse_repeated_member(value, "type");
    const auto tag = value.find("type");
    if (tag == value.end()) throw json_input::JsonReadError("missing field `type`", &value);
    return read_kind(value, tag_names().read(*tag));
}

TraceEvent read_event(const Json& value) {
    TraceEvent event;
    RecordReader record(value, "struct TraceEvent");
    record.required("seq", event.seq);
    record.required("payload", event.payload, read_payload);
    record.read();
    return event;
}

}  // namespace

// Shared with the encoder, which looks up the word for an outcome where the decoder looks up the
// outcome for a word. A new outcome needs an entry here to work in both directions.
const json_input::EnumNames<TerminalOutcome>& terminal_outcome_names() {
    static const json_input::EnumNames<TerminalOutcome> names(
        {{TerminalOutcome::Success, "success"}, {TerminalOutcome::Error, "error"}});
    return names;
}

// Callers such as the searchable form catch EvalError alone, so the JSON layer's own error is
// translated here and its message kept.
TraceEvent deserialize_trace_event(std::string_view line) {
    try {
        return json_input::read_record_text(line, read_event);
    } catch (const json_input::JsonReadError& failure) {
        throw errors::EvalError::trace_decode(failure.what());
    }
}

// For a value that is already parsed: it goes straight to read_event() and skips the text stage.
TraceEvent decode_trace_event(const Json& value) {
    try {
        return read_event(value);
    } catch (const json_input::JsonReadError& failure) {
        throw errors::EvalError::trace_decode(failure.what());
    }
}

}  // namespace plumewise::agents::evals::trace
