#pragma once

#include <string>

#include "plumewise/core/model/errors.hpp"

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
