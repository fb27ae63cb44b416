#pragma once

// Base64 of RFC 4648, read strictly: a text is taken in the standard alphabet or, failing that,
// in the URL-safe one, never a mix; "=" padding may be left out; a last symbol whose unused bits
// aren't zero is refused, so that every byte string has exactly one reading per alphabet.

#include <optional>
#include <string>
#include <string_view>

namespace plumewise::foundation::text {

/// The bytes `text` encodes; none when it reads in neither alphabet.
std::optional<std::string> decode_base64(std::string_view text);

/// `bytes` in the standard alphabet with "=" padding.
std::string encode_base64(std::string_view bytes);

}  // namespace plumewise::foundation::text
