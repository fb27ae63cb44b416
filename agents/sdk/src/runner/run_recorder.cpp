#include "plumewise/agents/sdk/runner/run_recorder.hpp"

#include <algorithm>

#include "plumewise/foundation/platform/huge_pages.hpp"

namespace plumewise::agents::sdk::runner {

void CollectingRecorder::output(events::OutputStream stream, std::string_view bytes) {
    std::string& kept = stream == events::OutputStream::Stdout ? stdout_ : stderr_;
    // Room for the whole limit at once: pages are only taken as the bytes fill them, and the bytes
    // are never copied again as the string grows.
    if (kept.size() + bytes.size() > kept.capacity()) {
        kept.reserve(std::max(limit_, kept.size() + bytes.size()));
        // Keeping tens of MiB would otherwise take most of the run in page faults, one per 4 KiB.
        foundation::platform::prefer_huge_pages(kept.data(), kept.capacity());
    }
    kept += bytes;
}

}  // namespace plumewise::agents::sdk::runner
