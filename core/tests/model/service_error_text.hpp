#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "plumewise/core/errors/errors.hpp"

namespace plumewise::core::test {

/// The text of the ServiceError that `call` throws, or "(no error)".
template <typename Call>
std::string service_error_text(Call call) {
    try {
        call();
    } catch (const ServiceError& error) {
        return error.what();
    }
    return "(no error)";
}

/// The detail of the configuration error that `call` throws (the text after "Configuration
/// error: "), or "(no error)"; another kind fails the test.
template <typename Call>
std::string config_error_detail(Call call) {
    try {
        call();
    } catch (const ServiceError& error) {
        EXPECT_EQ(error.kind(), ServiceError::Kind::Config) << error.what();
        return error.detail();
    }
    return "(no error)";
}

/// The kind of the ServiceError that `call` throws, or none when it throws nothing.
template <typename Call>
std::optional<ServiceError::Kind> service_error_kind(Call call) {
    try {
        call();
    } catch (const ServiceError& error) {
        return error.kind();
    }
    return std::nullopt;
}

/// The text of any exception that `call` throws, or "(no error)".
template <typename Call>
std::string error_text(Call call) {
    try {
        call();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "(no error)";
}

}  // namespace plumewise::core::test
