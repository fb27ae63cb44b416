#include "plumewise/agents/sdk/runner/run_recorder.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>

namespace plumewise::agents::sdk::runner {

namespace {

// A run that keeps tens of MiB would otherwise spend most of its time taking pages one by one;
// huge pages are taken in far fewer faults. Only whole huge pages inside the room are asked for.
void prefer_huge_pages(std::string& room) {
    constexpr std::uintptr_t kHugePage = 2 * 1024 * 1024;
    const auto start = reinterpret_cast<std::uintptr_t>(room.data());
    const std::uintptr_t begin = (start + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t end = (start + room.capacity()) & ~(kHugePage - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace

void CollectingRecorder::output(events::OutputStream stream, std::string_view bytes) {
    std::string& kept = stream == events::OutputStream::Stdout ? stdout_ : stderr_;
    // Room for the whole limit at once: pages are only taken as the bytes fill them, and the bytes
    // are never copied again as the string grows.
    if (kept.size() + bytes.size() > kept.capacity()) {
        kept.reserve(std::max(limit_, kept.size() + bytes.size()));
        prefer_huge_pages(kept);
    }
    kept += bytes;
}

}  // namespace plumewise::agents::sdk::runner
