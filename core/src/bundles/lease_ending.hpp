#pragma once

// Ending the writer lease of a bundle change without losing the change's own outcome: a release
// that fails after a success is reported beside it, and one that fails after a failure is added
// to that failure's text.

#include <exception>
#include <functional>
#include <optional>
#include <string>

#include "plumewise/core/project_state/writer_lease.hpp"

namespace plumewise::core::bundles {

/// Releases a lease the change took (`before_release` runs first, when given); a borrowed one
/// stays with its owner. Returns why the release failed.
std::optional<std::string> end_lease(project_state::LeaseHold& hold, const std::function<void()>& before_release);

/// Ends the lease and throws `failure`, with the release's own failure added to its text.
[[noreturn]] void fail_after_ending_lease(std::exception_ptr failure, project_state::LeaseHold& hold,
                                          const std::function<void()>& before_release);

/// Runs `step`; when it throws, ends the lease and throws that failure.
template <typename Step>
auto ending_lease_on_failure(project_state::LeaseHold& hold, const std::function<void()>& before_release, Step step) {
    try {
        return step();
    } catch (...) {
        fail_after_ending_lease(std::current_exception(), hold, before_release);
    }
}

}  // namespace plumewise::core::bundles
