/*
 * Answers a request for context by gathering candidate skills for a prompt and letting the
 * resolver select among them. Decoding comes first and refuses unknown words; resolve_context_http
 * then validates the values, asks for semantic candidates and falls back to registered ones when
 * there is no semantic result.
 */
#include "plumewise/server/handlers/resolve_route.hpp"

#include <cstdint>

#include "handlers/route_support.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/framework/api/json_body.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::server::handlers {

namespace {

using core::search::ContentMode;

// Being noreturn lets content_mode end on this call without a return value. A scope of "global"
// ends the message with: field `scope`: unknown variant `global`, expected `local`.
[[noreturn]] void refuse_variant(std::string_view field, const std::string& value, std::string_view expected) {
    throw framework::api::ApiError::refusal(422, "Request body does not fit the expected fields: field `" +
                                                 std::string(field) + "`: unknown variant `" + value + "`, expected " +
                                                 std::string(expected));
}

// A missing word means the same as "none". The match is exact, so "Full" is refused.
ContentMode content_mode(const std::optional<std::string>& word) {
    if (!word || *word == "none") return ContentMode::None;
    if (*word == "preview") return ContentMode::Preview;
    if (*word == "full") return ContentMode::Full;
    refuse_variant("include_content", *word, "one of `none`, `preview`, `full`");
}

core::search::ResolveContextRequest decode_resolve_request(const framework::api::JsonFields& fields) {
    core::search::ResolveContextRequest request{.prompt = fields.required<std::string>("prompt"),
                                          .limit = fields.required<std::uint64_t>("limit")};
    // The scope is checked and then dropped, since `local` is the one word accepted and the
    // request does not carry it further.
    const std::string scope = fields.required<std::string>("scope");
    if (scope != "local") refuse_variant("scope", scope, "`local`");
    request.include_content = content_mode(fields.present<std::string>("include_content"));
    request.resolve_paths = fields.optional<bool>("resolve_paths").value_or(true);
    return request;
}

// The first failed rule alone answers.
void validate(const core::search::ResolveContextRequest& request) {
    // A prompt of white space alone counts as empty. The trim serves this check only: the resolver
    // gets the prompt as it was sent.
    if (foundation::text::trim_unicode_white_space(request.prompt).empty()) {
        throw envelope::HttpApiError::validation({{"prompt", {"RESOLVE_EMPTY_PROMPT: prompt cannot be empty"}}});
    }
    if (request.limit == 0) {
        throw envelope::HttpApiError::validation({{"limit", {"RESOLVE_LIMIT_ZERO: limit must be greater than 0"}}});
    }
}

}  // namespace

nlohmann::ordered_json resolve_context_http(const startup::ServerState& state, const core::search::ResolveContextRequest& request) {
    validate(request);
    const core::search::ContextResolver resolver(*state.service, state.embedding_client);
    std::optional<std::vector<core::search::ResolveCandidate>> candidates =
        resolver.semantic_candidates(request.prompt, request.limit);
    // Only a missing result leads to the fallback. An empty list of semantic candidates is a
    // result and goes on to select as it is.
    if (!candidates) {
        try {
            // This call gets the limit but not the prompt; the prompt still reaches select through
            // the request.
            candidates = resolver.registered_candidates(request.limit);
        } catch (const core::ServiceError& error) {
            throw envelope::HttpApiError::service(error.what());
        }
    }
    return core::search::to_json(resolver.select(request, *candidates));
}

framework::api::Handler resolve_route(const std::shared_ptr<const startup::ServerState>& state) {
    return framework::api::json_body_route<core::search::ResolveContextRequest>(
        {}, decode_resolve_request, [state](framework::api::Request&, core::search::ResolveContextRequest request) {
            return answer_or_refusal(
                [&] { return envelope::ApiResponse::ok(resolve_context_http(*state, request)).into_response(); });
        });
}

}  // namespace plumewise::server::handlers
