#include <nlohmann/json.hpp>

#include "plumewise/agents/evals/trace/outcome_names.hpp"
#include "plumewise/agents/evals/trace/trace_codec.hpp"
#include "trace/trace_tags.hpp"

namespace plumewise::agents::evals::trace {

namespace {

// The record is written in declared order; JSON values inside it keep their sorted keys.
using Ordered = nlohmann::ordered_json;

Ordered ordered(const foundation::json::JsonValue& value) { return Ordered(value.get()); }

template <class T>
Ordered ordered(const T& value) {
    return Ordered(value);
}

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

}  // namespace

std::string serialize_trace_event(const TraceEvent& event) {
    Ordered payload = {{"type", std::string(kTraceTags.at(event.payload.index()))}};
    std::visit([&](const auto& fields) { put_fields(payload, fields); }, event.payload);
    Ordered record = Ordered::object();
    record["seq"] = event.seq;
    record["payload"] = std::move(payload);
    try {
        return record.dump();
    } catch (const nlohmann::json::type_error& failure) {
        throw errors::EvalError::trace_encode(failure.what());
    }
}

std::string trace_text(std::span<const TraceEvent> events) {
    std::string text;
    bool first = true;
    for (const TraceEvent& event : events) {
        try {
            std::string line = serialize_trace_event(event);
            text += (first ? "" : "\n") + line;
            first = false;
        } catch (const errors::EvalError&) {
            // Left out; the other records still make the trace.
        }
    }
    return text;
}

}  // namespace plumewise::agents::evals::trace
