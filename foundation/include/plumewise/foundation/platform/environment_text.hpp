#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::foundation::platform {

/// The value of the environment variable `name` as read now, when it is set and valid UTF-8.
inline std::optional<std::string> environment_text(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr || !foundation::text::is_valid_utf8(value)) return std::nullopt;
    return std::string(value);
}

}  // namespace plumewise::foundation::platform
