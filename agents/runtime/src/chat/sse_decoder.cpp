#include "plumewise/agents/runtime/chat/sse_decoder.hpp"

#include <cstring>
#include <variant>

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
    if (line.size() < 5 || std::memcmp(line.data(), "data:", 5) != 0) return std::nullopt;
    if (line.size() > 5 && line[5] == ' ') return line.substr(6);
    return foundation::text::trim_unicode_white_space(line.substr(5));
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
        // The blank line after each event's line only counts.
        if (body[start] == '\n') {
            ++state.line;
            ++start;
            continue;
        }
        const void* feed = std::memchr(body.data() + start, '\n', body.size() - start);
        const std::size_t end =
            feed ? static_cast<std::size_t>(static_cast<const char*>(feed) - body.data()) : body.size();
        std::string_view line = body.substr(start, end - start);
        if (feed && line.ends_with('\r')) line.remove_suffix(1);
        if (!decode_line(state, line, reader, events)) break;
        for (StreamEvent& event : events) visit(std::move(event));
        // A text the visitor left where it was gives its room to the next line's text.
        if (events.size() == 1) {
            if (auto* delta = std::get_if<TextDelta>(&events.front())) reader.reuse_room(std::move(delta->text));
        }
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
