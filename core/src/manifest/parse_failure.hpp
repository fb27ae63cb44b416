#pragma once

#include <string>

#include "plumewise/core/manifest/manifest_error.hpp"

namespace plumewise::core::manifest {

/// Every loading failure is a Parse error carrying the user's message.
[[noreturn]] inline void fail_parse(const std::string& message) {
    throw ManifestError(ManifestError::Kind::Parse, message);
}

}  // namespace plumewise::core::manifest
