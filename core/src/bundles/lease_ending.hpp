#pragma once

// Ending the writer lease a bundle operation works under: only a lease the operation took is
// released, and a release that fails after the operation failed is added to that failure's text
// instead of replacing it.

#include <exception>
#include <functional>
#include <optional>
#include <string>

#include "plumewise/core/project_state/writer_lease.hpp"

namespace plumewise::core::bundles {

/// Releases an owned lease; a borrowed one stays with its owner. Returns why the release failed.
/// `before_release` is a test's step-in point, run just before an owned lease is released.
std::optional<std::string> end_owned_lease(project_state::LeaseHold& hold,
                                           const std::function<void()>& before_release = {});

/// Ends the lease and throws `failure`, with the release's own failure added to its text.
[[noreturn]] void fail_after_ending_lease(std::exception_ptr failure, project_state::LeaseHold& hold,
                                          const std::function<void()>& before_release = {});

/// Runs `step`; when it throws, the lease is ended first.
template <typename Step>
auto ending_lease_on_failure(project_state::LeaseHold& hold, const std::function<void()>& before_release, Step step) {
    try {
        return step();
    } catch (...) {
        fail_after_ending_lease(std::current_exception(), hold, before_release);
    }
}

}  // namespace plumewise::core::bundles
