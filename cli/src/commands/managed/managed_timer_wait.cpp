#include "commands/managed/managed_timer_wait.hpp"

#include <cstdlib>
#include <thread>

namespace plumewise::cli::managed {

namespace {

#ifdef PLUMEWISE_TEST_TIMER_WAIT
// The end-to-end tests run `--timer` through the program: PLUMEWISE_TEST_NO_TIMER_WAIT skips
// the wait there. Only test builds know the variable.
bool wait_skipped() { return std::getenv("PLUMEWISE_TEST_NO_TIMER_WAIT") != nullptr; }
#else
constexpr bool wait_skipped() { return false; }
#endif

}  // namespace

std::chrono::seconds timer_delay(const foundation::platform::Uuid& uuid) {
    return std::chrono::seconds(uuid.low_bits() % static_cast<std::uint64_t>(kMaxTimerWait.count() + 1));
}

void wait_for_timer(const TimerWait& wait) {
    const std::chrono::seconds delay = timer_delay(wait.new_uuid());
    if (wait.sleep) return wait.sleep(delay);
    if (!wait_skipped()) std::this_thread::sleep_for(delay);
}

}  // namespace plumewise::cli::managed
