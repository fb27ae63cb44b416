#pragma once

#include <string_view>
#include <vector>

namespace plumewise::foundation::text {

/// The lines of `text` split at "\n", each without a "\r" before it; a final line end starts no
/// further line. The views point into `text`.
std::vector<std::string_view> split_lines(std::string_view text);

}  // namespace plumewise::foundation::text
