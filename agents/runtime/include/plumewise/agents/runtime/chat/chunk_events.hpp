#pragma once

// The events of one streamed chunk. The strict reader (wire_reply) builds a document for every
// chunk, which costs far more than the chunk's few bytes of text; nearly every chunk has the same
// few members, so the quick reader takes those straight from the text and leaves every other
// shape to the strict reader. Both give the same events for every payload they both take.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/agents/runtime/chat/chat_records.hpp"
#include "plumewise/agents/runtime/chat/wire_reply.hpp"

namespace plumewise::agents::runtime::chat {

/// Appends the events of a chunk read strictly: its usage, then for each choice in order its
/// finish reason, its text and its tool-call fragments that have a function.
void append_chunk_events(WireSseChunk chunk, std::vector<StreamEvent>& events);

/// Reads the payloads of one reply; its scratch is kept from one payload to the next.
class QuickChunkReader {
public:
    QuickChunkReader();
    QuickChunkReader(QuickChunkReader&&) noexcept;
    QuickChunkReader& operator=(QuickChunkReader&&) noexcept;
    ~QuickChunkReader();

    /// Appends the events of `payload` and returns true when the payload is valid JSON of a shape
    /// this reader knows exactly (escape-free keys, no repeated key, the expected type for every
    /// member that is read); returns false with nothing appended otherwise, valid or not.
    bool append_events(std::string_view payload, std::vector<StreamEvent>& events);

    /// Takes back the text of an event already handed over, so that a later text reuses its room.
    void reuse_room(std::string&& text);

private:
    struct Scratch;
    std::unique_ptr<Scratch> scratch_;
};

}  // namespace plumewise::agents::runtime::chat
