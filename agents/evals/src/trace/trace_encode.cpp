/*
 * Writes trace events as compact one-line JSON records. record_of() builds an ordered JSON value,
 * with put_fields() adding the members of each kind after the tag, and dump() turns it into text
 * through one of two outputs. serialize() collects the text in a string, while write_trace_event()
 * hands it to a sink in pieces. Passing an event as an rvalue lets its long texts move into the
 * record, and text that is not UTF-8 ends in an EvalError.
 */
#include <algorithm>
#include <memory>

#include <nlohmann/json.hpp>

#include "plumewise/foundation/text/utf8.hpp"

#include "plumewise/agents/evals/trace/outcome_names.hpp"
#include "plumewise/agents/evals/trace/trace_codec.hpp"
#include "trace/trace_tags.hpp"

namespace plumewise::agents::evals::trace {

namespace {

// The record is written in declared order; JSON values inside it keep their sorted keys.
using Ordered = nlohmann::ordered_json;

// Being a plain function, this is preferred over the template below for a JsonValue, so put_if()
// can treat JSON values and ordinary ones alike.
Ordered ordered(const foundation::json::JsonValue& value) { return Ordered(value.get()); }

template <class T>
Ordered ordered(const T& value) {
    return Ordered(value);
}

// Leaves the key out when there is no value; or_null() is for fields whose key must be present
// even then.
template <class T>
void put_if(Ordered& out, const char* key, const std::optional<T>& value) {
    if (value) out[key] = ordered(*value);
}

template <class T>
Ordered or_null(const std::optional<T>& value) {
    return value ? Ordered(*value) : Ordered(nullptr);
}

void put_fields(Ordered& out, const RawJson& p) { out["data"] = ordered(p.data); }
void put_fields(Ordered& out, const RawLine& p) { out["line"] = p.line; }
void put_fields(Ordered& out, const RawBytes& p) { out["b64"] = p.b64; }
void put_fields(Ordered& out, const Error& p) { out["message"] = p.message; }
void put_fields(Ordered&, const Timeout&) {}

void put_fields(Ordered& out, const TokenUsageLine& p) {
    out["usage"] = ordered(p.usage);
    out["source"] = p.source;
    out["raw_agent_line_seq"] = p.raw_agent_line_seq;
}

void put_fields(Ordered& out, const Message& p) {
    out["text"] = p.text;
    out["role"] = p.role;
    put_if(out, "kind", p.kind);
    put_if(out, "phase", p.phase);
}

void put_fields(Ordered& out, const ToolUse& p) {
    out["call_id"] = p.call_id;
    out["tool_name"] = p.tool_name;
    out["input"] = ordered(p.input);
}

void put_fields(Ordered& out, const ToolResult& p) {
    out["call_id"] = p.call_id;
    out["output"] = ordered(p.output);
    out["is_error"] = p.is_error;
    put_if(out, "duration_ms", p.duration_ms);
    put_if(out, "started_at_ms", p.started_at_ms);
}

void put_fields(Ordered& out, const HarnessSnapshot& p) {
    out["backend"] = p.backend;
    put_if(out, "model", p.model);
    put_if(out, "system_prompt", p.system_prompt);
    Ordered tools = Ordered::array();
    for (const TraceToolDefinition& tool : p.tools) {
        Ordered definition = {{"name", tool.name}};
        put_if(definition, "description", tool.description);
        put_if(definition, "input_schema", tool.input_schema);
        tools.push_back(std::move(definition));
    }
    out["tools"] = std::move(tools);
    out["skills"] = p.skills;
    out["hooks"] = p.hooks;
}

void put_fields(Ordered& out, const Hook& p) {
    out["phase"] = p.phase;
    out["hook_name"] = p.hook_name;
    out["action"] = p.action;
    put_if(out, "payload", p.payload);
}

// All four keys are written for every outcome, with null for a missing reason, message or cost.
void put_fields(Ordered& out, const Terminal& p) {
    out["outcome"] = std::string(terminal_outcome_names().name(p.outcome));
    out["reason"] = or_null(p.reason);
    out["message"] = or_null(p.message);
    out["cost_usd"] = or_null(p.cost_usd);
}

void put_fields(Ordered& out, const Unknown& p) {
    out["payload_type"] = p.payload_type;
    out["raw"] = p.raw;
}

// The kinds whose text may be long give it up to the record being written.
void put_fields(Ordered& out, RawLine&& p) { out["line"] = std::move(p.line); }
void put_fields(Ordered& out, RawBytes&& p) { out["b64"] = std::move(p.b64); }

void put_fields(Ordered& out, Message&& p) {
    out["text"] = std::move(p.text);
    out["role"] = std::move(p.role);
    put_if(out, "kind", p.kind);
    put_if(out, "phase", p.phase);
}

/// About the length of the record's text, so that it is written into one allocation.
std::size_t expected_length(const TracePayload& payload) {
    constexpr std::size_t kFrame = 256;
    if (const auto* line = std::get_if<RawLine>(&payload)) return kFrame + line->line.size();
    if (const auto* message = std::get_if<Message>(&payload)) return kFrame + message->text.size();
    if (const auto* bytes = std::get_if<RawBytes>(&payload)) return kFrame + bytes->b64.size();
    return kFrame;
}

template <class Event>
Ordered record_of(Event&& event) {
    // The tag is taken by the variant's index, which ties the order of kTraceTags to the order of
    // the alternatives. It goes in first, and seq goes before payload below, because
    // written_record_tag() recognises only that layout.
    Ordered payload = {{"type", std::string(kTraceTags.at(event.payload.index()))}};
    std::visit([&](auto&& fields) { put_fields(payload, std::forward<decltype(fields)>(fields)); },
               std::forward<Event>(event).payload);
    Ordered record = Ordered::object();
    // Still valid after the forward above, since only the payload was given up.
    record["seq"] = event.seq;
    record["payload"] = std::move(payload);
    return record;
}

void dump(const Ordered& record, nlohmann::detail::output_adapter_t<char> out) {
    try {
        // Drives the library's serializer directly so that the same code can write to a string or
        // to a PieceWriter. The strict handler throws on invalid UTF-8 where the other handlers
        // would replace or drop bytes. The arguments to dump() ask for no indentation and leave
        // non-ASCII text unescaped.
        nlohmann::detail::serializer<Ordered> writer(std::move(out), ' ', nlohmann::json::error_handler_t::strict);
        writer.dump(record, false, false, 0);
    } catch (const nlohmann::json::type_error& failure) {
        throw errors::EvalError::trace_encode(failure.what());
    }
}

template <class Event>
std::string serialize(Event&& event) {
    // Must come before record_of(), which may move the text out and leave nothing to measure.
    const std::size_t length = expected_length(event.payload);
    const Ordered record = record_of(std::forward<Event>(event));
    std::string text;
    text.reserve(length);
    dump(record, nlohmann::detail::output_adapter<char, std::string>(text));
    return text;
}

// What the writer refuses: text that is not UTF-8, in a value or a key.
bool encodable(const Ordered& value) {
    if (value.is_string()) return foundation::text::is_valid_utf8(value.get_ref<const std::string&>());
    if (value.is_array()) return std::ranges::all_of(value, [](const Ordered& each) { return encodable(each); });
    if (!value.is_object()) return true;
    for (const auto& [key, member] : value.items())
        if (!foundation::text::is_valid_utf8(key) || !encodable(member)) return false;
    return true;
}

// Pieces of a record's text handed on as they are written.
class PieceWriter final : public nlohmann::detail::output_adapter_protocol<char> {
public:
    // No flush at destruction: a record that failed half-way must not reach the sink as a line.
    explicit PieceWriter(const std::function<void(std::string_view)>& sink) : sink_(sink) {}
    PieceWriter(const PieceWriter&) = delete;
    PieceWriter& operator=(const PieceWriter&) = delete;

    void write_character(char c) override {
        buffer_ += c;
        if (buffer_.size() >= kPiece) flush();
    }
    // The text is appended whole before the size is tested, so a piece can exceed the limit: 65000
    // bytes buffered plus 2000 more go out as one piece of 67000.
    void write_characters(const char* text, std::size_t length) override {
        buffer_.append(text, length);
        if (buffer_.size() >= kPiece) flush();
    }
    void flush() {
        // The sink is never called with an empty piece. The view points into the buffer cleared on
        // the next line, so the sink must use or copy it during the call.
        if (!buffer_.empty()) sink_(buffer_);
        buffer_.clear();
    }

private:
    static constexpr std::size_t kPiece = 64 * 1024;
    // Held by reference, so the function must outlive the writer.
    const std::function<void(std::string_view)>& sink_;
    std::string buffer_;
};

}  // namespace

std::string serialize_trace_event(const TraceEvent& event) { return serialize(event); }

std::string serialize_trace_event(TraceEvent&& event) { return serialize(std::move(event)); }

void write_trace_event(TraceEvent&& event, const std::function<void(std::string_view piece)>& sink) {
    const Ordered record = record_of(std::move(event));
    // Checked over the whole record first: dump() would find bad text only on reaching it, when
    // earlier pieces might already be with the sink.
    if (!encodable(record)) throw errors::EvalError::trace_encode("the record holds text that is not UTF-8");
    auto writer = std::make_shared<PieceWriter>(sink);
    dump(record, writer);
    // Hands on the remainder below the piece size; for a short record this is the only call to the
    // sink. No line feed is added after the record.
    writer->flush();
}

std::string trace_text(std::span<const TraceEvent> events) {
    std::string text;
    bool first = true;
    for (const TraceEvent& event : events) {
        try {
            std::string line = serialize_trace_event(event);
            // The line feed goes before each record but the first one written, so the text has
            // none at its end. If the second of three events cannot be encoded, the result is the
            // first and third with one line feed between them, because the line is built before
            // anything is appended.
            text += (first ? "" : "\n") + line;
            first = false;
        } catch (const errors::EvalError&) {
            // Left out; the other records still make the trace.
        }
    }
    return text;
}

}  // namespace plumewise::agents::evals::trace
