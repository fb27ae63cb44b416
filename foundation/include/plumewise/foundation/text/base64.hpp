#pragma once

// Base64 of RFC 4648, read strictly: a text is taken in the standard alphabet or, failing that,
// in the URL-safe one, never a mix; "=" padding may be left out; a last symbol whose unused bits
// aren't zero is refused, so that every byte string has exactly one reading per alphabet.

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace plumewise::foundation::text {

/// A field whose text isn't base64; `what()` is "<name> is not valid base64".
class Base64Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The bytes `text` encodes; none when it reads in neither alphabet.
std::optional<std::string> decode_base64(std::string_view text);

/// decode_base64, failing with Base64Error "<name> is not valid base64".
std::string decode_base64_field(std::string_view text, std::string_view name);

/// `bytes` in the standard alphabet with "=" padding.
std::string encode_base64(std::string_view bytes);

}  // namespace plumewise::foundation::text
