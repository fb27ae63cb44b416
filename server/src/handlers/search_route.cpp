/*
 * Searches the skills by meaning or by plain text and answers with scored matches.
 * search_skills_http validates the request, settles the limit and picks one path: semantic_matches
 * when the request does not decline it and both embedding settings and a vector index are present,
 * keyword_matches otherwise. The choice is made once, so a semantic search that fails on the key,
 * the embedding or the index answers with an error and does not fall back to keywords. Both paths
 * build their entries with match_json and so give the same shape.
 */
#include "plumewise/server/handlers/search_route.hpp"

#include <algorithm>
#include <cmath>

#include "plumewise/server/startup/log_targets.hpp"
#include "handlers/route_support.hpp"
#include "plumewise/server/handlers/skill_routes.hpp"
#include "plumewise/core/index/embedding_key_policy.hpp"
#include "plumewise/core/index/openai_embedding_provider.hpp"
#include "plumewise/core/index/vector_index_service.hpp"
#include "plumewise/core/logging/logging.hpp"
#include "plumewise/foundation/platform/environment_text.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/foundation/text/float_text.hpp"
#include "plumewise/core/search/frontmatter_text.hpp"
#include "plumewise/framework/api/json_body.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::server::handlers {

namespace {

constexpr std::size_t kMaxQueryCharacters = 1000;
constexpr std::int32_t kDefaultLimit = 10;
// The limits share the type of the request's limit because std::clamp in search_skills_http needs
// all three arguments to be of one type.
constexpr std::int32_t kMaxLimit = 50;

// The rules carry no message of their own, so each failed one is an empty text.
void validate(const SearchRequest& request) {
    // Failures are gathered before anything is thrown, so a query of 1001 characters with a limit
    // of 51 is answered with both fields named.
    envelope::HttpApiError::FieldErrors fields;
    // The query's size() would count UTF-8 bytes and refuse long texts in many scripts too early.
    const std::size_t characters = foundation::text::count_characters(request.query);
    if (characters < 1 || characters > kMaxQueryCharacters) fields["query"].push_back("");
    if (request.limit && (*request.limit < 1 || *request.limit > kMaxLimit)) fields["limit"].push_back("");
    if (!fields.empty()) throw envelope::HttpApiError::validation(std::move(fields));
}

// JSON has no form for NaN or infinity, so such a score is written as null.
nlohmann::ordered_json score_json(float score) {
    return std::isfinite(score) ? nlohmann::ordered_json(foundation::text::shortest_float_double(score)) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json match_json(const SkillResponse& skill, float score, std::string_view relevance) {
    return {{"skill", skill.to_json()}, {"score", score_json(score)}, {"relevance", relevance}};
}

// Inclusive thresholds, compared as 32-bit floats; a score that is no number is "low".
std::string_view relevance_of(float score) {
    // A score of 0.8F is "high", 0.79F and 0.5F are "medium". NaN fails both comparisons and so
    // reaches the last line.
    if (score >= 0.8F) return "high";
    if (score >= 0.5F) return "medium";
    return "low";
}

// A row whose frontmatter gives no name shows its id instead, and one without a description shows
// an empty text, so both fields are filled for each hit.
SkillResponse indexed_skill_response(const core::index::IndexedSkillRow& row) {
    return {.id = row.id,
            .name = core::search::frontmatter_string(row.frontmatter, "name").value_or(row.id),
            .description = core::search::frontmatter_string(row.frontmatter, "description").value_or(""),
            .metadata = row.frontmatter,
            .created_at = std::nullopt,
            .updated_at = core::time::format_rfc3339_utc_offset(row.updated_at)};
}

// Works in the order key, key policy, embedding, index check, search. A ServiceError while
// embedding the query answers as service_unavailable, like a missing or refused key; one from the
// index after that answers as a service error.
nlohmann::ordered_json semantic_matches(const startup::ServerState& state, const core::service::EmbeddingSettings& settings,
                                        core::index::VectorIndexService& skill_index, const std::string& query,
                                        std::size_t limit) {
    const std::optional<std::string> key = foundation::platform::environment_text("OPENAI_API_KEY");
    if (!key) {
        throw envelope::HttpApiError::service_unavailable("OPENAI_API_KEY environment variable is required for semantic search");
    }
    // Must stay ahead of the provider, which receives both the key and the base URL: this check is
    // what stops a search from using the key with a URL the policy refuses.
    if (!core::index::embedding_key_may_go_to(settings.openai_base_url)) {
        throw envelope::HttpApiError::service_unavailable("Failed to generate query embedding: " +
                                                core::index::embedding_key_refusal(settings.openai_base_url));
    }
    std::vector<float> embedding;
    try {
        const core::index::OpenAiEmbeddingProvider provider(settings.openai_base_url, settings.embedding_model, *key,
                                                      state.embedding_client);
        embedding = provider.embed_text(query);
    } catch (const core::ServiceError& error) {
        throw envelope::HttpApiError::service_unavailable(std::string("Failed to generate query embedding: ") + error.what());
    }
    std::vector<core::index::ScoredSkillRow> hits;
    try {
        // Checked before the search because vectors from different models or of different lengths
        // cannot be compared meaningfully. The length is taken from the embedding just received,
        // not from the settings.
        if (std::optional<std::string> mismatch =
                core::index::query_mismatch(skill_index.embedding_record(), settings.embedding_model, embedding.size())) {
            throw envelope::HttpApiError::service(std::move(*mismatch));
        }
        hits = skill_index.search_similar(embedding, limit);
    } catch (const core::ServiceError& error) {
        throw envelope::HttpApiError::service(std::string("Vector search failed: ") + error.what());
    }
    // Made an array explicitly, since a default-constructed value is null and a search without
    // hits would then answer null instead of an empty list.
    nlohmann::ordered_json matches = nlohmann::ordered_json::array();
    for (const core::index::ScoredSkillRow& hit : hits) {
        matches.push_back(match_json(indexed_skill_response(hit.row), hit.score, relevance_of(hit.score)));
    }
    return matches;
}

// Scans the registry in listing order and stops at the limit, without ranking: with a limit of 10
// and 12 matching skills, the last two are left out.
nlohmann::ordered_json keyword_matches(const startup::ServerState& state, const std::string& query, std::size_t limit) {
    std::vector<core::model::SkillDefinition> skills;
    try {
        skills = state.service->skill_manager()->list_skills();
    } catch (const core::ServiceError& error) {
        throw envelope::HttpApiError::service(std::string("Failed to list skills: ") + error.what());
    }
    // Both sides are lowered, so "PDF" finds "pdf tools". The query is matched as one piece,
    // spaces included, so "pdf merge" does not find "merge pdf".
    const std::string needle = foundation::text::to_lower_unicode(query);
    const auto contains = [&](const std::string& text) {
        return foundation::text::to_lower_unicode(text).find(needle) != std::string::npos;
    };
    nlohmann::ordered_json matches = nlohmann::ordered_json::array();
    for (const core::model::SkillDefinition& skill : skills) {
        if (matches.size() == limit) break;
        if (!contains(skill.name) && !contains(skill.description)) continue;
        const SkillResponse response{.id = skill.id.str(),
                                     .name = skill.name,
                                     .description = skill.description,
                                     .metadata = nlohmann::json::object()};
        // Each keyword match gets the same fixed score. The relevance is given directly because
        // relevance_of would call 1.0F "high".
        matches.push_back(match_json(response, 1.0F, "keyword"));
    }
    return matches;
}

SearchRequest decode_search_request(const framework::api::JsonFields& fields) {
    return {.query = fields.required<std::string>("query"),
            .limit = fields.optional<std::int32_t>("limit"),
            .semantic = fields.optional<bool>("semantic")};
}

}  // namespace

nlohmann::ordered_json search_skills_http(const startup::ServerState& state, const SearchRequest& request) {
    validate(request);
    // A missing limit becomes 10. validate has already refused values outside 1 to 50, so the
    // clamp leaves a given limit unchanged; its lower bound also keeps the cast to an unsigned
    // type from ever meeting a negative number.
    const auto limit = static_cast<std::size_t>(std::clamp(request.limit.value_or(kDefaultLimit), 1, kMaxLimit));
    const core::service::PlumewiseService& service = *state.service;
    const std::optional<core::service::EmbeddingSettings>& settings = service.config().embedding;
    const std::shared_ptr<core::index::VectorIndexService>& skill_index = service.vector_index();

    nlohmann::ordered_json matches;
    // A request that does not mention semantic counts as asking for it.
    if (request.semantic.value_or(true) && settings && skill_index) {
        matches = semantic_matches(state, *settings, *skill_index, request.query, limit);
    } else {
        // The answer does not say that semantic search was asked for; the log does.
        if (request.semantic.value_or(true)) {
            core::logging::debug(startup::kSearchLog, "Semantic search not possible ({}), using keyword search",
                           settings ? "no vector index" : "no embedding settings");
        }
        matches = keyword_matches(state, request.query, limit);
    }
    // Taken before the return, where matches is moved into the answer ahead of the count and could
    // no longer be measured.
    const std::size_t count = matches.size();
    return {{"skills", std::move(matches)}, {"count", count}, {"query", request.query}};
}

framework::api::Handler search_route(const std::shared_ptr<const startup::ServerState>& state) {
    return framework::api::json_body_route<SearchRequest>(
        {}, decode_search_request, [state](framework::api::Request&, SearchRequest request) {
            return answer_or_refusal([&] { return envelope::ApiResponse::ok(search_skills_http(*state, request)).into_response(); });
        });
}

}  // namespace plumewise::server::handlers
