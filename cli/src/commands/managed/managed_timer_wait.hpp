#pragma once

// The random wait of `managed apply --timer`, so that many machines on one schedule don't all
// reach the source in the same second.

#include <chrono>
#include <functional>

#include "plumewise/foundation/platform/random_uuid.hpp"

namespace plumewise::cli::managed {

/// The most the timer waits.
inline constexpr std::chrono::seconds kMaxTimerWait{600};

/// A fresh UUID's last eight bytes, big-endian, modulo 601: 0 to 600 seconds.
std::chrono::seconds timer_delay(const foundation::platform::Uuid& uuid);

struct TimerWait {
    std::function<foundation::platform::Uuid()> new_uuid = foundation::platform::random_uuid;
    std::function<void(std::chrono::seconds)> sleep;  ///< none: this thread sleeps
};

/// Waits the timer's random delay on the calling thread, which holds no runtime worker.
void wait_for_timer(const TimerWait& wait = {});

}  // namespace plumewise::cli::managed
