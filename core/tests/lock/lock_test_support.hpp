#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "plumewise/core/lock/lock_error.hpp"

namespace plumewise::core::lock {

/// The LockError that `run` throws, failing the test when it throws none.
inline LockError lock_error_of(const std::function<void()>& run) {
    try {
        run();
    } catch (const LockError& error) {
        return error;
    }
    ADD_FAILURE() << "no LockError thrown";
    return LockError::parse("<none>");
}

}  // namespace plumewise::core::lock
