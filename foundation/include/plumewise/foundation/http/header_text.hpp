#pragma once

#include <string_view>

namespace plumewise::foundation::http {

/// A header name of token characters only (letters, digits and !#$%&'*+-.^_`|~), not empty.
bool is_valid_header_name(std::string_view name);

/// A header value without control characters other than tab: no CR or LF that would end the
/// header line and start another one.
bool is_valid_header_value(std::string_view value);

}  // namespace plumewise::foundation::http
