#pragma once

#include <string>

namespace plumewise::core::toml::test {

/// How an error in the value of `key = ...` on the first line begins.
inline const std::string kAt = "TOML parse error at line 1, column 5: ";

}  // namespace plumewise::core::toml::test
