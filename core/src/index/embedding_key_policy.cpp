/*
 * Decides whether the API key may be sent to a configured embedding endpoint, and separately words
 * the message for a refusal.
 */
#include "plumewise/core/index/embedding_key_policy.hpp"

#include <cstdlib>
#include <optional>

#include "plumewise/foundation/http/loopback_host.hpp"
#include "plumewise/foundation/http/url.hpp"

namespace plumewise::core::index {

bool embedding_key_may_go_to(const std::string& base_url) {
    // Once this variable is set, base_url no longer matters and is not even parsed.
    if (std::getenv("OPENAI_BASE_URL") != nullptr) return true;
    const std::optional<foundation::http::Origin> origin = foundation::http::origin_of(base_url);
    if (!origin) return false;
    if (origin->scheme == "https") return true;
    // Plain http passes only for a loopback host; any other scheme is refused.
    return origin->scheme == "http" && foundation::http::is_loopback_host(origin->host);
}

std::string embedding_key_refusal(const std::string& base_url) {
    return "OPENAI_API_KEY is not sent to the embedding endpoint of skill-project.toml (" +
           foundation::http::redact_url(base_url) +
           "): it is neither https nor on this machine; set OPENAI_BASE_URL to use it";
}

}  // namespace plumewise::core::index
