#pragma once

#include <cstddef>
#include <string_view>

namespace plumewise::core::toml {

/// Just past the string of any of the four kinds whose opening quote stands at `at`; the end of
/// the text when the string is not closed. Shared by the scanners that read text toml++ has not
/// parsed for them.
std::size_t string_end(std::string_view text, std::size_t at);

}  // namespace plumewise::core::toml
