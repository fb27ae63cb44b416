/*
 * Searches the local skills by keyword or by meaning and returns both kinds of hit in one item
 * type. The keyword path matches text in the metadata and then reads each skill's definition from
 * the registry; the semantic path embeds the query, ranks the index rows and builds items from
 * those rows alone. The embedding mode picks the path, and in Auto the keyword search stands in
 * when the semantic one is not configured. Service errors are rethrown as search errors that name
 * the failed step.
 */
#include "plumewise/core/index/vector_index_service.hpp"
#include "plumewise/core/search/local_search.hpp"

#include <utility>

#include "plumewise/core/index/embedding_provider.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/foundation/text/path_text.hpp"
#include "plumewise/core/model/skill_id.hpp"
#include "plumewise/core/search/frontmatter_text.hpp"
#include "plumewise/core/service/plumewise_service.hpp"

namespace plumewise::core::search {

namespace {

// Lets an empty description appear as absent, as it does for an index row without one.
std::optional<std::string> unless_empty(const std::string& text) {
    return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

std::vector<service::SkillMetadata> text_matches(const service::PlumewiseService& service, std::string_view query) {
    try {
        return service.metadata()->search_skills(query);
    } catch (const ServiceError& error) {
        throw SearchError::validation(std::string("Text search failed: ") + error.what());
    }
}

// No value means that the registry does not know the id. An id that fails validation, or a lookup
// that fails, throws instead and ends the whole search.
std::optional<model::SkillDefinition> registered_skill(const service::PlumewiseService& service, const std::string& id) {
    try {
        return service.skill_manager()->get_skill(model::validate_skill_id(id));
    } catch (const ServiceError& error) {
        throw SearchError::validation(std::string("Lookup failed: ") + error.what());
    }
}

SearchResultItem keyword_item(const service::SkillMetadata& match, const model::SkillDefinition& skill) {
    // The reported path is the skill's folder: "/skills/pdf/SKILL.md" gives "/skills/pdf". A bare
    // file name has no parent and is reported as it is.
    const std::filesystem::path& file = skill.skill_file;
    return SearchResultItem{.id = match.id,
                            .name = match.name.empty() ? match.id : match.name,
                            .description = unless_empty(match.description),
                            .source = "local",
                            .similarity = 1.0F,
                            .path = foundation::text::display_path(file.has_parent_path() ? file.parent_path() : file),
                            .repository = std::nullopt,
                            .version = skill.version,
                            .install_command = std::nullopt};
}

SearchResultItem semantic_item(const index::ScoredSkillRow& scored) {
    // Everything comes from the row as it was indexed, without a registry lookup. A missing name
    // falls back to the id, while a missing description or version stays absent.
    const index::IndexedSkillRow& row = scored.row;
    return SearchResultItem{.id = row.id,
                            .name = frontmatter_string(row.frontmatter, "name").value_or(row.id),
                            .description = frontmatter_string(row.frontmatter, "description"),
                            .source = "local",
                            .similarity = scored.score,
                            .path = foundation::text::display_path(row.skill_path),
                            .repository = std::nullopt,
                            .version = frontmatter_string(row.frontmatter, "version"),
                            .install_command = std::nullopt};
}

}  // namespace

std::vector<SearchResultItem> search_local_keyword(const service::PlumewiseService& service, std::string_view query,
                                                   std::size_t limit) {
    std::vector<service::SkillMetadata> matches = text_matches(service, query);
    // The cut is made before the registry lookups, which keeps them to at most the limit. Skills
    // found missing afterwards are not replaced: with limit 3 and one of the first three gone, two
    // items return even if a fourth matched.
    if (matches.size() > limit) matches.resize(limit);
    std::vector<SearchResultItem> items;
    for (const service::SkillMetadata& match : matches) {
        // The registry may have lost a skill since the text search listed it.
        if (const std::optional<model::SkillDefinition> skill = registered_skill(service, match.id)) {
            items.push_back(keyword_item(match, *skill));
        }
    }
    return items;
}

std::vector<SearchResultItem> search_local_semantic(const service::PlumewiseService& service, std::string_view query,
                                                    std::size_t limit) {
    // These two checks throw the configuration kind of error, the one kind that search_local()
    // answers with a keyword search in Auto mode. Giving another failure that kind would hide it
    // from the user.
    if (!service.vector_index()) throw SearchError::config("Vector index service not available");
    if (!service.embedding_provider()) {
        throw SearchError::config("Embedding provider required but not configured for this service");
    }
    std::vector<float> embedding;
    try {
        embedding = service.embedding_provider()->embed_text(query);
    } catch (const ServiceError& error) {
        throw SearchError::validation(std::string("Failed to generate query embedding: ") + error.what());
    }
    std::vector<index::ScoredSkillRow> ranked;
    try {
        index::VectorIndexService& skill_index = *service.vector_index();
        // The stored record has to agree with the provider's model and the query's length before
        // the search, or the similarities would compare unrelated vectors.
        if (std::optional<std::string> mismatch = index::query_mismatch(skill_index.embedding_record(),
                                                                        service.embedding_provider()->model(), embedding.size())) {
            throw SearchError::service(ServiceError::custom(std::move(*mismatch)));
        }
        ranked = skill_index.search_similar(embedding, limit);
    } catch (const ServiceError& error) {
        throw SearchError::validation(std::string("Vector search failed: ") + error.what());
    }
    std::vector<SearchResultItem> items;
    items.reserve(ranked.size());
    for (const index::ScoredSkillRow& scored : ranked) items.push_back(semantic_item(scored));
    return items;
}

// Disabled and Required each run one search and pass on its errors. Auto leaves the switch and
// tries the semantic search first.
std::vector<SearchResultItem> search_local(const service::PlumewiseService& service, std::string_view query,
                                           std::size_t limit, EmbeddingMode mode) {
    switch (mode) {
        case EmbeddingMode::Disabled:
            return search_local_keyword(service, query, limit);
        case EmbeddingMode::Required:
            return search_local_semantic(service, query, limit);
        case EmbeddingMode::Auto:
            break;
    }
    try {
        return search_local_semantic(service, query, limit);
    } catch (const SearchError& error) {
        // Only a missing index or provider falls back; a failing endpoint is the user's to see.
        if (error.kind() != SearchError::Kind::Config) throw;
    }
    // Reached only after a configuration error, so a semantic search that succeeds with no hits
    // returns its empty list and is not repeated by keyword.
    return search_local_keyword(service, query, limit);
}

}  // namespace plumewise::core::search
