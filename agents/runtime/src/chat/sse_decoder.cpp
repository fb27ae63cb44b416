#include "plumewise/agents/runtime/chat/sse_decoder.hpp"

#include "plumewise/agents/runtime/chat/vessoy_error.hpp"
#include "plumewise/agents/runtime/chat/wire_reply.hpp"
#include "plumewise/foundation/json/json_record.hpp"
#include "plumewise/foundation/text/line_splitter.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::agents::runtime::chat {

namespace {

constexpr std::string_view kDone = "[DONE]";

// The payload of a data line; none for an event name, an id, a retry time or a comment.
std::optional<std::string_view> payload_of(std::string_view line) {
    if (line == "data: [DONE]") return kDone;
    if (line.starts_with("data: ")) return line.substr(6);
    if (line.starts_with("data:")) return foundation::text::trim_unicode_white_space(line.substr(5));
    return std::nullopt;
}

void append_choice_events(const WireChoice& choice, std::vector<StreamEvent>& events) {
    if (choice.finish_reason && !choice.finish_reason->empty()) events.push_back(Finish{*choice.finish_reason});
    if (!choice.delta) return;
    if (choice.delta->content && !choice.delta->content->empty()) events.push_back(TextDelta{*choice.delta->content});
    if (!choice.delta->tool_calls) return;
    for (const WireToolCallDelta& call : *choice.delta->tool_calls) {
        if (!call.function) continue;
        events.push_back(ToolCallDelta{call.id.value_or(""), call.function->name.value_or(""),
                                       call.function->arguments.value_or("")});
    }
}

}  // namespace

std::optional<std::vector<StreamEvent>> decode_sse_stream(SseDecoderState& state, std::string_view line) {
    if (state.done) return std::nullopt;
    ++state.line;
    const std::optional<std::string_view> payload = payload_of(foundation::text::trim_unicode_white_space(line));
    if (!payload) return std::vector<StreamEvent>{};
    if (*payload == kDone) {
        state.done = true;
        return std::nullopt;
    }
    WireSseChunk chunk;
    try {
        chunk = read_wire_chunk(*payload);
    } catch (const foundation::json::JsonReadError& failure) {
        throw VessoyError::stream_protocol(state.line, std::string("JSON parse error: ") + failure.what());
    }
    std::vector<StreamEvent> events;
    if (const std::optional<LlmUsage> usage = to_llm_usage(chunk.usage)) events.push_back(Usage{*usage});
    if (chunk.choices) {
        for (const WireChoice& choice : *chunk.choices) append_choice_events(choice, events);
    }
    return events;
}

std::vector<StreamEvent> decode_sse_body(std::string_view body) {
    SseDecoderState state;
    std::vector<StreamEvent> events;
    auto take = [&](std::string_view line, std::size_t) {
        if (line.ends_with('\n')) {
            line.remove_suffix(1);
            if (line.ends_with('\r')) line.remove_suffix(1);
        }
        std::optional<std::vector<StreamEvent>> decoded = decode_sse_stream(state, line);
        if (!decoded) return false;
        for (StreamEvent& event : *decoded) events.push_back(std::move(event));
        return true;
    };
    foundation::text::LineSplitter lines;
    if (lines.feed(body, take)) lines.finish(take);
    return events;
}

}  // namespace plumewise::agents::runtime::chat
