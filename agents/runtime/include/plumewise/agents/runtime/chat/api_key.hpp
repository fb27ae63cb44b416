#pragma once

#include <optional>
#include <string>

#include "plumewise/foundation/platform/platform_dirs.hpp"

namespace plumewise::agents::runtime::chat {

/// An API key and the variable it is taken from.
struct LlmApiKey {
    std::string variable;
    std::string value;
};

/// The first of `preferred` (when given), OPENAI_API_KEY and TARNEX_API_KEY that is set, not
/// empty and valid UTF-8, with its name. Throws VessoyError NoApiKey naming every variable checked.
LlmApiKey resolve_llm_api_key_entry(const foundation::platform::EnvironmentSnapshot& environment,
                                    const std::optional<std::string>& preferred = std::nullopt);

/// The value of resolve_llm_api_key_entry.
std::string resolve_llm_api_key(const foundation::platform::EnvironmentSnapshot& environment,
                                const std::optional<std::string>& preferred = std::nullopt);

}  // namespace plumewise::agents::runtime::chat
