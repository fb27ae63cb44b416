/*
 * Converts agent events into trace events, keeping their sequence numbers. Each payload goes
 * through convert_payload(), which picks a to_trace() overload by the event's type at compile
 * time, or builds an Unknown for the kinds listed in kBecomesUnknown. A few overloads take an
 * rvalue and use up the event's long data; the others leave the event as it was. The batch form
 * consumes its input one event at a time, and the form for a const vector runs it on a copy.
 */
#include "plumewise/agents/evals/trace/agent_event_trace.hpp"

#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "plumewise/foundation/text/base64.hpp"

namespace plumewise::agents::evals::trace {

namespace ev = sdk::events;

namespace {

using Json = nlohmann::json;

template <class Enum>
std::string name_of(Enum value) {
    return std::string(ev::serialized_name(value));
}

// A JSON value the event always holds; null stands for none in the record.
std::optional<foundation::json::JsonValue> unless_null(const foundation::json::JsonValue& value) {
    // With none the encoder leaves the key out of the record, whereas a held null would be written
    // as null.
    return value.get().is_null() ? std::nullopt : std::optional<foundation::json::JsonValue>(value);
}

std::optional<std::int64_t> signed_time(const std::optional<std::uint64_t>& ms) {
    if (!ms) return std::nullopt;
    // Times beyond the signed range are clamped: 9223372036854775808 becomes 9223372036854775807,
    // where a bare cast would turn it negative.
    return static_cast<std::int64_t>(std::min<std::uint64_t>(*ms, std::numeric_limits<std::int64_t>::max()));
}

Json optional_count(const std::optional<std::uint64_t>& count) { return count ? Json(*count) : Json(nullptr); }

Message assistant_text(const std::string& content, std::string phase) {
    return {.text = content, .role = "assistant", .kind = "message", .phase = std::move(phase)};
}

// The conversion of each kind that has a record of its own.
TracePayload to_trace(const ev::JsonLine& e) { return RawJson{e.value}; }
TracePayload to_trace(const ev::RawLine& e) { return RawLine{e.line}; }
TracePayload to_trace(ev::RawLine&& e) { return RawLine{std::move(e.line)}; }

TracePayload to_trace(const ev::RawBytes& e) {
    return RawBytes{foundation::text::encode_base64(
        std::string_view(reinterpret_cast<const char*>(e.bytes.data()), e.bytes.size()))};
}
TracePayload to_trace(ev::RawBytes&& e) {
    TracePayload encoded = to_trace(std::as_const(e));
    // Swapping with an empty vector gives the memory back at once; clear() would keep the capacity
    // allocated.
    std::vector<std::uint8_t>().swap(e.bytes);  // only the encoding is kept
    return encoded;
}

TracePayload to_trace(const ev::StreamMessage& e) {
    return Message{.text = e.text, .role = name_of(e.role), .kind = name_of(e.kind), .phase = name_of(e.phase)};
}
TracePayload to_trace(ev::StreamMessage&& e) {
    return Message{.text = std::move(e.text), .role = name_of(e.role), .kind = name_of(e.kind), .phase = name_of(e.phase)};
}

// The streamed and the final text both become assistant messages, and only the phase tells them
// apart.
TracePayload to_trace(const ev::TarnexTextDelta& e) { return assistant_text(e.content, "delta"); }
TracePayload to_trace(const ev::TarnexTextFinal& e) { return assistant_text(e.content, "final"); }
TracePayload to_trace(const ev::ToolUse& e) { return ToolUse{e.call_id, e.tool_name, e.input}; }
TracePayload to_trace(const ev::TarnexToolUse& e) { return ToolUse{e.call_id, e.tool_name, e.tool_input}; }

TracePayload to_trace(const ev::ToolResult& e) {
    return ToolResult{e.call_id, e.output, e.is_error, e.duration_ms, signed_time(e.started_at_ms)};
}

// The built-in agent's output is text, and stays a JSON string even when it reads as JSON.
TracePayload to_trace(const ev::TarnexToolResult& e) {
    return ToolResult{e.call_id, Json(e.output), e.is_error, e.duration_ms, signed_time(e.started_at_ms)};
}

TracePayload to_trace(const ev::TokenUsageLine& e) {
    // A count the event lacks is written as null, not left out, so the usage object has the same
    // six keys for every event.
    const Json usage = {
        {"input_tokens", e.usage.input_tokens},
        {"output_tokens", e.usage.output_tokens},
        {"total_tokens", optional_count(e.usage.total_tokens)},
        {"cache_read_tokens", optional_count(e.usage.cache_read_tokens)},
        {"cache_creation_tokens", optional_count(e.usage.cache_creation_tokens)},
        {"reasoning_tokens", optional_count(e.usage.reasoning_tokens)},
    };
    return TokenUsageLine{usage, name_of(e.source), e.raw_agent_line_seq};
}

// Recorded as a hook that ran before the model call and modified its input, with the three counts
// as the hook's payload.
TracePayload to_trace(const ev::TarnexContextCompressed& e) {
    const Json counts = {{"original_tokens", e.original_tokens},
                         {"compressed_tokens", e.compressed_tokens},
                         {"turns_summarized", e.turns_summarized}};
    return Hook{"before_model", "context_compression", "modified", counts};
}

TracePayload to_trace(const ev::Hook& e) {
    return Hook{name_of(e.phase), e.hook_name, name_of(e.action), unless_null(e.payload)};
}

TracePayload to_trace(const ev::Terminal& e) { return Terminal{e.outcome, e.reason, e.message, e.cost_usd}; }

TracePayload to_trace(const ev::HarnessSnapshot& e) {
    HarnessSnapshot snapshot{.backend = e.backend, .model = e.model, .system_prompt = e.system_prompt,
                             .tools = {}, .skills = e.skills, .hooks = e.hooks};
    for (const ev::ToolDefinitionSnapshot& tool : e.tools)
        snapshot.tools.push_back({tool.name, tool.description, unless_null(tool.input_schema)});
    return snapshot;
}

// Compares exact types, so E must come without const or reference; this is why convert_payload()
// decays the event's type first.
template <class E, class... Kinds>
constexpr bool kOneOf = (std::is_same_v<E, Kinds> || ...);

// Kinds without a record of their own keep only their tag and a rendering for people.
template <class E>
constexpr bool kBecomesUnknown = kOneOf<E, ev::QuotaExceeded, ev::RawTransportLine, ev::TarnexSubagentSpawn,
                                        ev::TarnexSubagentResult, ev::TarnexStepFinish, ev::Result, ev::SessionStarted,
                                        ev::OutputLeftOut>;

// With an event to take from, its long texts are moved, not copied.
template <class Payload>
TracePayload convert_payload(Payload&& payload) {
    return std::visit(
        [&](auto&& event) -> TracePayload {
            if constexpr (kBecomesUnknown<std::decay_t<decltype(event)>>) {
                // The payload is still whole here: std::forward only casts, and this branch takes
                // nothing out of the event, so both calls see all of it.
                return Unknown{std::string(ev::payload_tag(payload)), ev::diagnostic_text(payload)};
            } else {
                // Forwarding keeps the event's value category. An rvalue picks the moving overload
                // where the kind has one and otherwise binds to the const one. A kind that is not
                // in kBecomesUnknown needs an overload here.
                return to_trace(std::forward<decltype(event)>(event));
            }
        },
        std::forward<Payload>(payload));
}

}  // namespace

TraceEvent convert_agent_event(const ev::AgentEvent& event) { return {event.seq, convert_payload(event.payload)}; }

// Takes only from the payload. The sequence number stays readable, and what is left of the payload
// stays with the caller until it is replaced or destroyed.
TraceEvent convert_agent_event(ev::AgentEvent&& event) { return {event.seq, convert_payload(std::move(event.payload))}; }

std::vector<TraceEvent> convert_agent_events(const std::vector<ev::AgentEvent>& events) {
    // The copy is a temporary, so this call picks the rvalue overload and the caller's events stay
    // untouched.
    return convert_agent_events(std::vector<ev::AgentEvent>(events));
}

std::vector<TraceEvent> convert_agent_events(std::vector<ev::AgentEvent>&& events) {
    std::vector<TraceEvent> trace;
    // Reserving up front avoids regrowth, which would hold the old and the new buffer at the same
    // time.
    trace.reserve(events.size());
    // Each event is let go once converted, so that a large run is held about once, not twice.
    for (ev::AgentEvent& event : events) {
        trace.push_back(convert_agent_event(std::move(event)));
        // Many kinds are copied even from an rvalue, so the move alone would leave their data
        // alive; assigning a different payload destroys it.
        event.payload = ev::OutputLeftOut{};
    }
    // Frees the vector's own buffer too and leaves the caller with an empty vector.
    std::vector<ev::AgentEvent>().swap(events);
    return trace;
}

}  // namespace plumewise::agents::evals::trace
