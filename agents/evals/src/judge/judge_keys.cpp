/*
 * Derives the values that identify a judgment: the hash of a judge's settings, the cache key of a
 * request, the endpoint host, the recorded request body and the time. judge_hash feeds
 * judge_request_cache_key, so a change to a hashed setting also changes the cache key.
 */
#include "plumewise/agents/evals/judge/judge_keys.hpp"

#include <chrono>

#include <nlohmann/json.hpp>

#include "plumewise/agents/runtime/chat/wire_request.hpp"
#include "plumewise/foundation/crypto/sha256.hpp"
#include "plumewise/core/time/utc_time.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::agents::evals::judge {

namespace {

using Json = nlohmann::json;

template <class T>
Json or_null(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

// Keeps the declared order, so reordering the criteria changes the judge's hash.
Json criteria_json(const std::vector<Criterion>& criteria) {
    Json list = Json::array();
    for (const Criterion& criterion : criteria) {
        list.push_back({{"description", criterion.description},
                        {"kind", criterion.kind == CriterionKind::Bool ? "bool" : "scale"},
                        {"name", criterion.name},
                        {"scale", criterion.scale}});
    }
    return list;
}

}  // namespace

std::string endpoint_host_of(std::string_view base_url) {
    std::string_view rest = foundation::text::trim_unicode_white_space(base_url);
    if (const std::size_t scheme = rest.find("://"); scheme != std::string_view::npos) rest.remove_prefix(scheme + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
    return std::string(rest);
}

// Covers what shapes the request and the scoring. The name, case list, min_score, retry count,
// timeout and key variable are left out, so changing them keeps the hash.
std::string judge_hash(const ResolvedJudge& judge) {
    // nlohmann::json keeps members sorted and writes doubles shortest with ".0", non-finite as null.
    const Json settings = {
        {"criteria", criteria_json(judge.criteria)},
        {"endpoint_host", judge.base_url ? Json(endpoint_host_of(*judge.base_url)) : Json(nullptr)},
        {"max_tokens", judge.max_tokens},
        {"max_var_bytes", judge.max_var_bytes},
        {"model", judge.model},
        {"prompt", judge.prompt},
        {"retry_prompt", or_null(judge.retry_prompt)},
        {"system_prompt", or_null(judge.system_prompt)},
        {"temperature", judge.temperature},
        {"top_p", or_null(judge.top_p)},
    };
    // Invalid UTF-8 is replaced because dump would otherwise throw on it.
    return foundation::crypto::sha256_hex(settings.dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::string judge_request_cache_key(std::string_view judge_hash, std::span<const LlmMessage> messages) {
    const std::vector<LlmMessage> list(messages.begin(), messages.end());
    return foundation::crypto::sha256_hex(std::string(judge_hash) + "\n" + runtime::chat::serialize_messages(list));
}

// An unset top_p is left out here, whereas judge_hash writes it as null.
Json judge_request_body(const ResolvedJudge& judge, std::span<const LlmMessage> messages) {
    Json list = Json::array();
    for (const LlmMessage& message : messages) {
        list.push_back({{"content", message.content.value_or("")}, {"role", message.role}});
    }
    Json body = {{"max_tokens", judge.max_tokens},
                 {"messages", std::move(list)},
                 {"model", judge.model},
                 {"stream", false},
                 {"temperature", judge.temperature}};
    if (judge.top_p) body["top_p"] = *judge.top_p;
    return body;
}

// The reported model starts unset and is filled in by Request::run from the replies. An empty
// base_url gives an empty host.
JudgmentIdentity judgment_identity(const ResolvedJudge& judge, std::string_view base_url) {
    return {.model = judge.model,
            .model_reported = std::nullopt,
            .endpoint_host = endpoint_host_of(base_url),
            .temperature = judge.temperature,
            .top_p = judge.top_p,
            .max_tokens = judge.max_tokens};
}

// Fractions of a second are dropped before formatting.
std::string judged_at_now() {
    return core::time::format_rfc3339(std::chrono::floor<std::chrono::seconds>(core::time::utc_now()));
}

}  // namespace plumewise::agents::evals::judge
