#pragma once

#include <string>
#include <string_view>

namespace plumewise::framework::util {

/// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or code points past U+10FFFF).
bool is_valid_utf8(std::string_view text);

/// `text` with every ill-formed sequence replaced by U+FFFD, one replacement per maximal
/// ill-formed subpart, so that bytes of unknown encoding can be shown in a message.
std::string to_utf8_lossy(std::string_view text);

}  // namespace plumewise::framework::util
