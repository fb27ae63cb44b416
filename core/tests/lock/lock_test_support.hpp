#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "plumewise/core/lock/lock_error.hpp"

namespace plumewise::core::lock {

/// The lock's own text of the configuration error that `run` throws, failing the test when it
/// throws none or another kind.
inline std::string lock_error_of(const std::function<void()>& run) {
    try {
        run();
    } catch (const ServiceError& error) {
        EXPECT_EQ(error.kind(), ServiceError::Kind::Config) << error.what();
        return error.detail();
    }
    ADD_FAILURE() << "no lock error thrown";
    return "<none>";
}

}  // namespace plumewise::core::lock
