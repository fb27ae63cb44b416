#include "plumewise/agents/runtime/chat/api_key.hpp"

#include <vector>

#include "plumewise/agents/runtime/chat/vessoy_error.hpp"
#include "plumewise/foundation/text/join.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::agents::runtime::chat {

namespace {

std::vector<std::string> candidates(const std::optional<std::string>& preferred) {
    std::vector<std::string> names;
    if (preferred) names.push_back(*preferred);
    names.insert(names.end(), {"OPENAI_API_KEY", "TARNEX_API_KEY"});
    return names;
}

}  // namespace

std::optional<std::string> llm_api_key_variable(const foundation::platform::EnvironmentSnapshot& environment,
                                                const std::optional<std::string>& preferred) {
    for (const std::string& name : candidates(preferred)) {
        const std::optional<std::string> value = environment.get(name);
        if (value && foundation::text::is_valid_utf8(*value)) return name;
    }
    return std::nullopt;
}

std::string resolve_llm_api_key(const foundation::platform::EnvironmentSnapshot& environment,
                                const std::optional<std::string>& preferred) {
    if (const std::optional<std::string> name = llm_api_key_variable(environment, preferred)) {
        return *environment.get(*name);
    }
    throw VessoyError::no_api_key(foundation::text::join(candidates(preferred), ", "));
}

}  // namespace plumewise::agents::runtime::chat
