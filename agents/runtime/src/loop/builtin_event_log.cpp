/*
 * Converts the machine's loop events into numbered agent events for a consumer, and keeps what the
 * final output needs: the stdout and stderr text, the latest usage and the latest quota. The sink
 * hands an event to the log, which converts, records and numbers it, and then forwards the result.
 * The first exception from the consumer is kept as a failure, and from then on the sink neither
 * logs nor forwards. A run that could not start is reported through a short-lived sink of its own.
 */
#include "plumewise/agents/runtime/loop/builtin_event_log.hpp"

#include "plumewise/foundation/containers/overloaded.hpp"

namespace plumewise::agents::runtime::loop {

namespace {

namespace events = sdk::events;
using events::OutputStream;

// The hook conversion below casts these enums by number, so both sides must list their members in
// the same order. The two checks pin RunEnd and Observed: a member added ahead of them in one enum
// alone stops the build. The order of the earlier members has to be kept equal by hand.
static_assert(static_cast<int>(events::HookPhase::RunEnd) == static_cast<int>(machine::HookPhase::RunEnd));
static_assert(static_cast<int>(events::HookAction::Observed) == static_cast<int>(machine::HookAction::Observed));

// The Error event carries no status field, so the status is looked for in the message.
// WendloopError::error_response writes "HTTP 429 from <url>: <body>", and a change to that wording
// must be made here too. Both the code and the text must match, so a "HTTP 429" inside a stream
// error is not taken for a rate limit.
bool is_rate_limit(const machine::Error& error) {
    const bool error_response =
        error.code == "E_WENDLOOP_LLM_ERROR_RESPONSE" || error.code == "E_VESSOY_LLM_ERROR_RESPONSE";
    return error_response && error.message.find("HTTP 429") != std::string::npos;
}

// The stderr text is the same in both cases; only the payload differs, and the log takes its quota
// from that payload.
BuiltinConversion convert_error(const machine::Error& error) {
    std::string line = error.code + ": " + error.message;
    if (is_rate_limit(error)) {
        return {events::QuotaExceeded{.info = {.agent_key = std::string(kBuiltinAgentKey),
                                               .category = events::QuotaCategory::Requests,
                                               .raw_message = error.message}},
                line + "\n", OutputStream::Stderr};
    }
    return {events::RawLine{line}, line + "\n", OutputStream::Stderr};
}

events::HarnessSnapshot convert_snapshot(const machine::HarnessSnapshot& snapshot) {
    events::HarnessSnapshot converted{.backend = std::string(kBuiltinAgentKey),
                                      .model = snapshot.model,
                                      .system_prompt = snapshot.system_prompt,
                                      .skills = snapshot.skills,
                                      .hooks = snapshot.hooks};
    for (const chat::ToolDefinition& tool : snapshot.tools) {
        converted.tools.push_back({tool.function.name, tool.function.description, tool.function.parameters.get()});
    }
    return converted;
}

// Without a text the event still reaches the consumer as a stdout event but adds nothing to the
// collected stdout.
BuiltinConversion on_stdout(events::AgentEventPayload payload, std::optional<std::string> text = std::nullopt) {
    return {std::move(payload), std::move(text), OutputStream::Stdout};
}

}  // namespace

BuiltinConversion convert_builtin_event(const machine::LoopEvent& event) {
    // There is no catch-all handler, so a new alternative in LoopEvent does not compile until it
    // is given a conversion here.
    return std::visit(
        foundation::containers::Overloaded{
            [](const machine::TextDelta& delta) { return on_stdout(events::TarnexTextDelta{delta.text}, delta.text); },
            [](const machine::TextFinal& final) { return on_stdout(events::TarnexTextFinal{final.text}, final.text + "\n"); },
            [](const machine::ToolUse& use) { return on_stdout(events::TarnexToolUse{use.name, use.input, use.id}); },
            [](const machine::ToolResult& result) {
                // A negative start time is raised to 0 before the cast: -5 turned into an unsigned
                // 64-bit number would otherwise lie just below 2^64.
                return on_stdout(events::TarnexToolResult{result.call_id, result.content, result.is_error,
                                                          result.duration_ms,
                                                          static_cast<std::uint64_t>(std::max<std::int64_t>(result.started_at_ms, 0))});
            },
            [](const machine::ContextCompressed& compressed) {
                return on_stdout(events::TarnexContextCompressed{compressed.original_tokens, compressed.compressed_tokens,
                                                                 compressed.turns_summarized});
            },
            [](const machine::StepFinish& step) {
                return on_stdout(events::TarnexStepFinish{step.iteration, step.finish_reason});
            },
            [](const machine::TokenUsage& usage) {
                return on_stdout(events::TokenUsageLine{
                    .usage = {.input_tokens = usage.usage.input_tokens, .output_tokens = usage.usage.output_tokens},
                    .source = events::AgentSource::Tarnex});
            },
            [](const machine::Error& error) { return convert_error(error); },
            [](const machine::HarnessSnapshot& snapshot) { return on_stdout(convert_snapshot(snapshot)); },
            [](const machine::Hook& hook) {
                return on_stdout(events::Hook{static_cast<events::HookPhase>(hook.phase), hook.name,
                                              static_cast<events::HookAction>(hook.action), hook.data});
            }},
        event);
}

// Gives the part before the first colon when it has one of the two known prefixes, and a general
// request failure otherwise. "E_WENDLOOP_MAX_ITERATIONS: exceeded" gives
// "E_WENDLOOP_MAX_ITERATIONS"; "connection reset" gives the fallback. A bare code with no colon is
// returned whole, because substr accepts npos as a length.
std::string runtime_error_code_kind(std::string_view error_text) {
    const std::string_view prefix = error_text.substr(0, error_text.find(':'));
    if (prefix.starts_with("E_WENDLOOP_") || prefix.starts_with("E_VESSOY_")) return std::string(prefix);
    return "E_WENDLOOP_LLM_REQUEST_FAILED";
}

events::AgentEvent BuiltinEventLog::push(const machine::LoopEvent& event) {
    // Stays set for the life of the log; failed_run reads it to avoid reporting the same failure
    // twice.
    if (std::holds_alternative<machine::Error>(event)) error_seen_ = true;
    BuiltinConversion conversion = convert_builtin_event(event);
    if (conversion.text) (conversion.stream == OutputStream::Stdout ? stdout_ : stderr_) += *conversion.text;
    // Quota and usage must be read before the payload is moved out below. A later event replaces
    // the stored value and is not added to it.
    if (const auto* quota = std::get_if<events::QuotaExceeded>(&conversion.payload)) quota_ = quota->info;
    if (const auto* usage = std::get_if<events::TokenUsageLine>(&conversion.payload)) usage_ = usage->usage;
    return numbered(std::move(conversion.payload), conversion.stream);
}

events::AgentEvent BuiltinEventLog::session_started(std::string session_id) {
    return numbered(events::SessionStarted{std::move(session_id)}, OutputStream::Stdout);
}

// Session start and loop events share this counter, so the numbers follow the order of emission
// without gaps.
events::AgentEvent BuiltinEventLog::numbered(events::AgentEventPayload payload, OutputStream stream) {
    return {std::string(kBuiltinAgentKey), std::move(payload), next_seq_++, stream};
}

void BuiltinEventSink::emit(const machine::LoopEvent& event) {
    // Stops the logging as well, so after a failure the log ends with the event whose delivery
    // threw.
    if (failure_) return;
    forward(log_.push(event));
}

void BuiltinEventSink::session_started(std::string session_id) {
    if (failure_) return;
    forward(log_.session_started(std::move(session_id)));
}

void BuiltinEventSink::forward(events::AgentEvent event) {
    try {
        // The exception is not let through to the driver, which would otherwise be unwound in the
        // middle of a step. The run goes on, and output_of throws the stored failure at its end.
        consumer_(std::move(event));
    } catch (...) {
        failure_ = sdk::runner::RunnerError::callback_panicked();
    }
}

sdk::runner::RunnerError report_builtin_start_failure(std::string_view error_text, const AgentEventConsumer& consumer) {
    BuiltinEventSink sink(consumer);
    // The error's own text may begin with its code; the line names the code once.
    const std::string code = runtime_error_code_kind(error_text);
    std::string_view message = error_text;
    // "E_WENDLOOP_NO_API_KEY: API key not found" leaves "API key not found", and convert_error
    // puts the code back in front. A text without a known code gets the fallback code and is kept
    // whole.
    if (message.starts_with(code) && message.substr(code.size()).starts_with(": ")) message.remove_prefix(code.size() + 2);
    sink.emit(machine::Error{code, std::string(message)});
    // Returned, not thrown, so the caller chooses how to raise it. The details have already gone
    // to the consumer in the event above.
    return sdk::runner::RunnerError::spawn_failed("built-in tarnex agent failed to start");
}

}  // namespace plumewise::agents::runtime::loop
