#include "plumewise/agents/sdk/runner/run_recorder.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace plumewise::agents::sdk::runner {

namespace {

// A run that keeps tens of MiB would otherwise spend most of its time taking pages one by one;
// huge pages are taken in far fewer faults. Only whole huge pages inside the room are asked for,
// and only pages not yet touched can be huge.
void prefer_huge_pages(const void* room, std::size_t size) {
    constexpr std::uintptr_t kHugePage = 2 * 1024 * 1024;
    const auto start = reinterpret_cast<std::uintptr_t>(room);
    const std::uintptr_t begin = (start + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t end = (start + size) & ~(kHugePage - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// The first room for events; each next one is four times as large, so that the events are moved
// and their pages taken again less often (room not yet filled takes no memory).
constexpr std::size_t kFirstEventRoom = 256;

// Moves the events into larger room, advised before they touch it, so that a run of hundreds of
// thousands of events takes their pages a huge page at a time.
void widen(std::vector<events::AgentEvent>& events) {
    std::vector<events::AgentEvent> room;
    room.reserve(std::max(kFirstEventRoom, 4 * events.capacity()));
    prefer_huge_pages(room.data(), room.capacity() * sizeof(events::AgentEvent));
    std::move(events.begin(), events.end(), std::back_inserter(room));
    events.swap(room);
}

}  // namespace

void CollectingRecorder::event(events::AgentEvent event) {
    if (events_.size() == events_.capacity()) widen(events_);
    events_.push_back(std::move(event));
}

void CollectingRecorder::output(events::OutputStream stream, std::string_view bytes) {
    std::string& kept = stream == events::OutputStream::Stdout ? stdout_ : stderr_;
    // Room for the whole limit at once: pages are only taken as the bytes fill them, and the bytes
    // are never copied again as the string grows.
    if (kept.size() + bytes.size() > kept.capacity()) {
        kept.reserve(std::max(limit_, kept.size() + bytes.size()));
        prefer_huge_pages(kept.data(), kept.capacity());
    }
    kept += bytes;
}

}  // namespace plumewise::agents::sdk::runner
