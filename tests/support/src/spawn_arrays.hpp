#pragma once

// The argument and environment arrays that posix_spawn takes, for the helpers that start programs.

#include <string>
#include <vector>

#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::testing {

/// Pointers to the characters of `texts`, ended by a null pointer; `texts` must outlive them.
inline std::vector<char*> c_strings(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

/// `env` as NAME=VALUE texts.
inline std::vector<std::string> environment_texts(const Environment& env) {
    std::vector<std::string> texts;
    for (const auto& [name, value] : env) texts.push_back(name + "=" + value);
    return texts;
}

}  // namespace plumewise::testing
