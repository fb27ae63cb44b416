#pragma once

#include <initializer_list>
#include <utility>

#include "plumewise/framework/validated_args.hpp"

namespace plumewise::cli::testing {

/// A validated argument map holding exactly these values.
inline framework::ValidatedArgs args_of(std::initializer_list<std::pair<const char*, framework::ArgValue>> values) {
    framework::ValidatedArgs args;
    for (const auto& [name, value] : values) args.set(name, value);
    return args;
}

}  // namespace plumewise::cli::testing
