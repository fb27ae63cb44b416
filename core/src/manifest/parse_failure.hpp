#pragma once

#include <string>

#include "plumewise/core/model/file_errors.hpp"

namespace plumewise::core::manifest {

/// Every loading failure is a Parse error carrying the user's message.
[[noreturn]] inline void fail_parse(const std::string& message) {
    throw model::file_parse_error(message);
}

}  // namespace plumewise::core::manifest
