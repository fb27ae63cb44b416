#include <cstdlib>
#include <string>

#include "plumewise/agents/sdk/runner/agent_process.hpp"

namespace plumewise::agents::sdk::runner {

// Test builds only: PLUMEWISE_TEST_AGENT_OUTPUT_LIMIT sets the limit in bytes, so that the
// end-to-end tests pass it with a few MiB of output instead of hundreds.
std::size_t agent_output_limit() {
    constexpr std::size_t kLimit = 64 * 1024 * 1024;
#ifdef PLUMEWISE_TEST_AGENT_OUTPUT_LIMIT
    if (const char* text = std::getenv("PLUMEWISE_TEST_AGENT_OUTPUT_LIMIT")) {
        try {
            return std::stoull(text);
        } catch (const std::exception&) {
        }
    }
#endif
    return kLimit;
}

}  // namespace plumewise::agents::sdk::runner
