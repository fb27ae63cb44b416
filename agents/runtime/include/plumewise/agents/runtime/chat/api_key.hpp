#pragma once

#include <optional>
#include <string>

#include "plumewise/foundation/platform/platform_dirs.hpp"

namespace plumewise::agents::runtime::chat {

/// The first of `preferred` (when given), OPENAI_API_KEY and TARNEX_API_KEY that is set, not
/// empty and valid UTF-8. Throws VessoyError NoApiKey naming every variable checked.
std::string resolve_llm_api_key(const foundation::platform::EnvironmentSnapshot& environment,
                                const std::optional<std::string>& preferred = std::nullopt);

/// The name of the variable resolve_llm_api_key takes the key from; none when it would throw.
std::optional<std::string> llm_api_key_variable(const foundation::platform::EnvironmentSnapshot& environment,
                                                const std::optional<std::string>& preferred = std::nullopt);

}  // namespace plumewise::agents::runtime::chat
