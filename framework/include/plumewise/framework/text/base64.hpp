#pragma once

#include <string>
#include <string_view>

namespace plumewise::framework::text {

/// `bytes` in the standard base64 alphabet with "=" padding and no line breaks.
std::string base64_encode(std::string_view bytes);

}  // namespace plumewise::framework::text
