#include <mutex>
#include <set>

#include "plumewise/core/logging/logging.hpp"

namespace plumewise::core::logging {

namespace {

// Records `key`; true only for the first call with it in this process.
bool first_time(std::string_view key) {
    static std::mutex mutex;
    static std::set<std::string, std::less<>> warned_keys;
    std::lock_guard guard(mutex);
    return warned_keys.emplace(key).second;
}

}  // namespace

// The event is written after the set's lock is released, so a slow sink never holds up other
// threads' checks.
void warn_once(std::string_view key, std::string_view message) {
    if (first_time(key)) warn(kWarnOnceTarget, message);
}

void warn_once_owned(std::string_view key, std::string message) { warn_once(key, message); }

}  // namespace plumewise::core::logging
