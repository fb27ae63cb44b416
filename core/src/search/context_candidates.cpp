/*
 * Gathers the skills that may answer a prompt from three sources: a vector search, a text search
 * and the plain list of registered skills. The vector search needs embedding settings, an index
 * and a usable API key; when one is lacking or a step fails with a service error, it logs the
 * reason and returns no list at all. Candidates carry only id, name, description and score, in the
 * order their source gave them.
 */
#include <nlohmann/json.hpp>

#include "plumewise/core/index/embedding_key_policy.hpp"
#include "plumewise/core/index/openai_embedding_provider.hpp"
#include "plumewise/core/index/vector_index_service.hpp"
#include "plumewise/core/logging/logging.hpp"
#include "plumewise/foundation/platform/environment_text.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/search/context_resolver.hpp"
#include "plumewise/core/search/frontmatter_text.hpp"
#include "plumewise/core/service/metadata_service.hpp"
#include "plumewise/core/service/skill_manager.hpp"
#include "plumewise/foundation/text/utf8.hpp"
#include "search/context_log.hpp"

namespace plumewise::core::search {

namespace {

// Why no semantic ranking was made: the answer never says, so `--verbose` is where to look.
void log_fallback(std::string_view reason) {
    logging::debug(kContextLogTarget, "Semantic ranking not used, falling back: {}", reason);
}

std::vector<ResolveCandidate> hits_to_candidates(const std::vector<index::ScoredSkillRow>& hits) {
    std::vector<ResolveCandidate> candidates;
    candidates.reserve(hits.size());
    for (const index::ScoredSkillRow& hit : hits) {
        const index::IndexedSkillRow& row = hit.row;
        candidates.push_back({row.id, frontmatter_string(row.frontmatter, "name").value_or(row.id),
                              frontmatter_string(row.frontmatter, "description").value_or(""), hit.score});
    }
    return candidates;
}

}  // namespace

// No value means that no ranking could be made, which sends resolve() to the text search. An empty
// list is a ranking without hits and counts as an answer.
std::optional<std::vector<ResolveCandidate>> ContextResolver::semantic_candidates(std::string_view prompt,
                                                                                  std::size_t limit) const {
    if (!embedding_settings_ || !skill_index_) {
        log_fallback("RESOLVE_EMBEDDING_CONFIG_MISSING: no embedding settings or no vector index");
        return std::nullopt;
    }
    const std::optional<std::string> key = foundation::platform::environment_text("OPENAI_API_KEY");
    // A key of nothing but white space counts as unset.
    if (!key || foundation::text::trim_unicode_white_space(*key).empty()) {
        log_fallback("RESOLVE_EMBEDDING_CONFIG_MISSING: OPENAI_API_KEY is not set");
        return std::nullopt;
    }
    // This must stay ahead of the provider's construction, since that is where the key is handed
    // over together with the base URL.
    if (!index::embedding_key_may_go_to(embedding_settings_->openai_base_url)) {
        log_fallback(index::embedding_key_refusal(embedding_settings_->openai_base_url));
        return std::nullopt;
    }
    try {
        const index::OpenAiEmbeddingProvider provider(embedding_settings_->openai_base_url,
                                                      embedding_settings_->embedding_model, *key, embedding_client_);
        const std::vector<float> query = provider.embed_text(prompt);
        // The index's record is held against the query's model and vector length before searching,
        // as scores between vectors of different models mean nothing.
        if (std::optional<std::string> mismatch =
                index::query_mismatch(skill_index_->embedding_record(), provider.model(), query.size())) {
            log_fallback(*mismatch);
            return std::nullopt;
        }
        return hits_to_candidates(skill_index_->search_similar(query, limit));
    } catch (const ServiceError& error) {
        log_fallback(error.what());
        return std::nullopt;
    }
}

std::vector<ResolveCandidate> ContextResolver::text_candidates(std::string_view prompt, std::size_t limit) const {
    std::vector<ResolveCandidate> candidates;
    for (const service::SkillMetadata& match : metadata_->search_skills(prompt)) {
        // Tested before adding, so a limit of 0 gives an empty list.
        if (candidates.size() == limit) break;
        // The text search supplies no score here, so every match gets the same 1.0 and only the
        // order ranks them.
        candidates.push_back({match.id, match.name.empty() ? match.id : match.name, match.description, 1.0F});
    }
    return candidates;
}

std::vector<ResolveCandidate> ContextResolver::registered_candidates(std::size_t limit) const {
    std::vector<ResolveCandidate> candidates;
    for (const model::SkillDefinition& skill : skill_manager_->list_skills()) {
        if (candidates.size() == limit) break;
        std::string id = skill.id.str();
        // The name may copy the id, so it has to be made before the next line moves the id away.
        std::string name = skill.name.empty() ? id : skill.name;
        candidates.push_back({std::move(id), std::move(name), skill.description, 1.0F});
    }
    return candidates;
}

}  // namespace plumewise::core::search
