#pragma once

#include <functional>
#include <string>

#include <plumewise/version.hpp>

#include "../model/service_error_text.hpp"
#include "plumewise/core/lock/lock_error.hpp"

namespace plumewise::core::lock {

/// The metadata table that this build writes at the head of a lock.
inline const std::string kWrittenMetadata =
    "[metadata]\nversion = \"3.0\"\nplumewise_version = \"" + std::string(kVersion) + "\"\n";

/// The lock's own text of the configuration error that `run` throws, failing the test when it
/// throws none or another kind.
inline std::string lock_error_of(const std::function<void()>& run) {
    const std::string detail = core::test::config_error_detail(run);
    if (detail == "(no error)") ADD_FAILURE() << "no lock error thrown";
    return detail;
}

}  // namespace plumewise::core::lock
