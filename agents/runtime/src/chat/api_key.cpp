/*
 * Finds the model's API key by trying variable names in order of preference, and reports which
 * variable held it or throws an error naming each one tried.
 */
#include "plumewise/agents/runtime/chat/api_key.hpp"

#include <vector>

#include "plumewise/agents/runtime/chat/vessoy_error.hpp"
#include "plumewise/foundation/text/join.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::agents::runtime::chat {

namespace {

// The order is the precedence: a preferred "MY_KEY" gives MY_KEY, OPENAI_API_KEY, TARNEX_API_KEY.
std::vector<std::string> candidates(const std::optional<std::string>& preferred) {
    std::vector<std::string> names;
    if (preferred) names.push_back(*preferred);
    names.insert(names.end(), {"OPENAI_API_KEY", "TARNEX_API_KEY"});
    return names;
}

}  // namespace

LlmApiKey resolve_llm_api_key_entry(const foundation::platform::EnvironmentSnapshot& environment,
                                    const std::optional<std::string>& preferred) {
    for (const std::string& name : candidates(preferred)) {
        std::optional<std::string> value = environment.get(name);
        // A value that is not valid UTF-8 is passed over like an unset one, so a later name can
        // still supply the key.
        if (value && foundation::text::is_valid_utf8(*value)) return {.variable = name, .value = std::move(*value)};
    }
    throw VessoyError::no_api_key(foundation::text::join(candidates(preferred), ", "));
}

std::string resolve_llm_api_key(const foundation::platform::EnvironmentSnapshot& environment,
                                const std::optional<std::string>& preferred) {
    return resolve_llm_api_key_entry(environment, preferred).value;
}

}  // namespace plumewise::agents::runtime::chat
