#pragma once

// The full Unicode lower-case mapping, for matching agents' messages against lower-case phrases.

#include <string>
#include <string_view>

namespace plumewise::foundation::text {

/// Like to_lower_unicode (utf8.hpp), but with the full mapping, under which U+0130 becomes "i"
/// followed by U+0307.
std::string to_lower_unicode_full(std::string_view text);

}  // namespace plumewise::foundation::text
