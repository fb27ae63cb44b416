#include "plumewise/agents/runtime/chat/sse_decoder.hpp"

#include <cstring>

#include "plumewise/agents/runtime/chat/chunk_events.hpp"
#include "plumewise/agents/runtime/chat/vessoy_error.hpp"
#include "plumewise/agents/runtime/chat/wire_reply.hpp"
#include "plumewise/foundation/json/json_record.hpp"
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

// Appends the events of one line; false once the end marker has been seen.
bool decode_line(SseDecoderState& state, std::string_view line, QuickChunkReader& reader,
                 std::vector<StreamEvent>& events) {
    if (state.done) return false;
    ++state.line;
    const std::optional<std::string_view> payload = payload_of(foundation::text::trim_unicode_white_space(line));
    if (!payload) return true;
    if (*payload == kDone) {
        state.done = true;
        return false;
    }
    if (reader.append_events(*payload, events)) return true;
    WireSseChunk chunk;
    try {
        chunk = read_wire_chunk(*payload);
    } catch (const foundation::json::JsonReadError& failure) {
        throw VessoyError::stream_protocol(state.line, std::string("JSON parse error: ") + failure.what());
    }
    append_chunk_events(std::move(chunk), events);
    return true;
}

}  // namespace

std::optional<std::vector<StreamEvent>> decode_sse_stream(SseDecoderState& state, std::string_view line) {
    QuickChunkReader reader;
    std::vector<StreamEvent> events;
    if (!decode_line(state, line, reader, events)) return std::nullopt;
    return events;
}

void decode_sse_body(std::string_view body, const StreamEventVisitor& visit) {
    SseDecoderState state;
    QuickChunkReader reader;
    // The events of one line; its room serves every line.
    std::vector<StreamEvent> events;
    std::size_t start = 0;
    while (start < body.size()) {
        const void* feed = std::memchr(body.data() + start, '\n', body.size() - start);
        const std::size_t end =
            feed ? static_cast<std::size_t>(static_cast<const char*>(feed) - body.data()) : body.size();
        std::string_view line = body.substr(start, end - start);
        if (feed && line.ends_with('\r')) line.remove_suffix(1);
        if (!decode_line(state, line, reader, events)) break;
        for (StreamEvent& event : events) visit(std::move(event));
        events.clear();
        start = end + 1;
    }
}

std::vector<StreamEvent> decode_sse_body(std::string_view body) {
    std::vector<StreamEvent> events;
    // Room for an event per 64 bytes, more than endpoints' chunks give, so that a long reply's
    // events are not moved again and again as their list grows. Room left over is never touched.
    events.reserve(body.size() / 64 + 1);
    decode_sse_body(body, [&](StreamEvent&& event) { events.push_back(std::move(event)); });
    return events;
}

}  // namespace plumewise::agents::runtime::chat
