#pragma once

#include <string>
#include <string_view>

namespace plumewise::framework::util {

/// `text` in double quotes with quotes, backslashes and control characters escaped ("\"", "\\",
/// "\n", "\t", "\r", "\0", "\u{1b}"), the form messages use to show a value exactly.
std::string debug_quoted(std::string_view text);

}  // namespace plumewise::framework::util
