#pragma once

#include <string>
#include <string_view>

namespace plumewise::foundation::text {

/// `text` as UTF-16 little-endian bytes after the byte order mark FF FE; characters outside the
/// basic plane become surrogate pairs and ill-formed UTF-8 becomes U+FFFD.
std::string utf16le_with_bom(std::string_view text);

}  // namespace plumewise::foundation::text
