#pragma once

#include <string>

namespace plumewise::core::managed::test {

/// A well-formed tree digest whose 64 digits are all `c`.
inline std::string digest(char c) { return "sha256-tree-v2:" + std::string(64, c); }

}  // namespace plumewise::core::managed::test
