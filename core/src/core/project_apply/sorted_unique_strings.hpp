#pragma once

#include <algorithm>
#include <string>
#include <vector>

namespace plumewise::core::project_apply {

/// The texts in byte order without repeats.
inline std::vector<std::string> sorted_unique_strings(std::vector<std::string> texts) {
    std::sort(texts.begin(), texts.end());
    texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
    return texts;
}

}  // namespace plumewise::core::project_apply
