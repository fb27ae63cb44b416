#include "plumewise/agents/runtime/chat/api_key.hpp"

#include <vector>

#include "plumewise/agents/runtime/chat/vessoy_error.hpp"
#include "plumewise/foundation/text/join.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::agents::runtime::chat {

std::string resolve_llm_api_key(const foundation::platform::EnvironmentSnapshot& environment,
                                const std::optional<std::string>& preferred) {
    std::vector<std::string> candidates;
    if (preferred) candidates.push_back(*preferred);
    candidates.insert(candidates.end(), {"OPENAI_API_KEY", "TARNEX_API_KEY"});
    for (const std::string& name : candidates) {
        const std::optional<std::string> value = environment.get(name);
        if (value && foundation::text::is_valid_utf8(*value)) return *value;
    }
    throw VessoyError::no_api_key(foundation::text::join(candidates, ", "));
}

}  // namespace plumewise::agents::runtime::chat
