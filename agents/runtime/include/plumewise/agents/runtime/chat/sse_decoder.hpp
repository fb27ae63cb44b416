#pragma once

// The events of a streamed reply, decoded from its body line by line.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "plumewise/agents/runtime/chat/chat_records.hpp"

namespace plumewise::agents::runtime::chat {

/// The decoder's place in one reply; a fresh state for every reply.
struct SseDecoderState {
    std::uint64_t line = 0;  ///< lines seen, blank and ignored ones included
    bool done = false;
};

/// Decodes one line of the body: the events of its chunk (often none), or none at all once the
/// "[DONE]" marker has been seen. Throws VessoyError StreamProtocol for a payload that does not
/// read, naming the line.
std::optional<std::vector<StreamEvent>> decode_sse_stream(SseDecoderState& state, std::string_view line);

/// Where the events of a reply go, one at a time and in order.
using StreamEventVisitor = std::function<void(StreamEvent&&)>;

/// Every event of a whole body, split at line feeds (a carriage return before one dropped), up
/// to the end marker, each handed to `visit` as soon as its line is read, so that a long reply
/// never becomes a list. Throws VessoyError StreamProtocol, after the events of the lines before.
void decode_sse_body(std::string_view body, const StreamEventVisitor& visit);

/// The events of `decode_sse_body` as one list. Throws VessoyError StreamProtocol; no events are
/// returned then.
std::vector<StreamEvent> decode_sse_body(std::string_view body);

}  // namespace plumewise::agents::runtime::chat
