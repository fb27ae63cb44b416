#include "plumewise/core/search/context_resolver.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <system_error>

#include "plumewise/core/index/openai_embedding_provider.hpp"
#include "plumewise/core/index/vector_index_service.hpp"
#include "plumewise/core/logging/logging.hpp"
#include "plumewise/core/model/errors.hpp"
#include "plumewise/core/model/float_text.hpp"
#include "plumewise/core/model/path_text.hpp"
#include "plumewise/core/model/skill_id.hpp"
#include "plumewise/core/service/plumewise_service.hpp"
#include "plumewise/framework/files/read_file.hpp"
#include "plumewise/framework/text/utf8.hpp"
#include "search/context_log.hpp"
#include "search/frontmatter_text.hpp"

namespace plumewise::core::search {

namespace fs = std::filesystem;

namespace {

struct Candidate {
    std::string skill_id;
    std::string name;
    std::string description;
    float score = 0;
};

std::optional<std::string> api_key_from_environment() {
    const char* value = std::getenv("OPENAI_API_KEY");
    if (value == nullptr || framework::text::trim_unicode_white_space(value).empty()) return std::nullopt;
    return std::string(value);
}

// The index's ranking through a provider made for this request; none when the settings, the
// index or the key are missing or the endpoint or index fails, so that the text search stands in.
std::optional<std::vector<Candidate>> semantic_candidates(const std::optional<service::EmbeddingSettings>& settings,
                                                          index::VectorIndexService* skill_index,
                                                          std::string_view prompt, std::size_t limit) {
    if (!settings || skill_index == nullptr) return std::nullopt;
    const std::optional<std::string> key = api_key_from_environment();
    if (!key) return std::nullopt;
    std::vector<index::ScoredSkillRow> ranked;
    try {
        const index::OpenAiEmbeddingProvider provider(settings->openai_base_url, settings->embedding_model, *key);
        ranked = skill_index->search_similar(provider.embed_text(prompt), limit);
    } catch (const ServiceError&) {
        return std::nullopt;
    }
    std::vector<Candidate> candidates;
    for (const index::ScoredSkillRow& scored : ranked) {
        const index::IndexedSkillRow& row = scored.row;
        candidates.push_back({row.id, frontmatter_string(row.frontmatter, "name").value_or(row.id),
                              frontmatter_string(row.frontmatter, "description").value_or(""), scored.score});
    }
    return candidates;
}

std::vector<Candidate> text_candidates(const service::MetadataService& metadata, std::string_view prompt, std::size_t limit) {
    std::vector<Candidate> candidates;
    for (const service::SkillMetadata& match : metadata.search_skills(prompt)) {
        if (candidates.size() == limit) break;
        candidates.push_back({match.id, match.name.empty() ? match.id : match.name, match.description, 1.0F});
    }
    return candidates;
}

std::optional<SkillDefinition> registered_skill(const service::SkillManagement& skills, const SkillId& id) {
    try {
        std::optional<SkillDefinition> skill = skills.get_skill(id);
        if (!skill) {
            logging::warn(kContextLogTarget,
                          "RESOLVE_SKILL_NOT_INDEXED: skill '{}' found in search but missing from SkillManager", id.str());
        }
        return skill;
    } catch (const ServiceError& error) {
        logging::warn(kContextLogTarget, "RESOLVE_SKILL_NOT_INDEXED: lookup failed for '{}': {}", id.str(), error.what());
        return std::nullopt;
    }
}

void warn_read_failed(std::string_view message) {
    logging::warn(kContextLogTarget, "RESOLVE_READ_FAILED: {}", message);
}

// The text of a skill's SKILL.md for the content mode; none, with a warning, when it cannot be
// had. A full text is read through the cap, so a huge file is never held whole.
std::optional<std::string> skill_text(const fs::path& file, ContentMode mode) {
    const std::string shown = display_path(file);
    std::error_code error;
    const fs::file_status status = fs::status(file, error);
    if (status.type() == fs::file_type::not_found) {
        warn_read_failed("skill file does not exist: " + shown);
        return std::nullopt;
    }
    const std::uintmax_t size = error ? 0 : fs::is_regular_file(status) ? fs::file_size(file, error) : 0;
    if (error) {
        warn_read_failed("cannot stat '" + shown + "': " + error.message());
        return std::nullopt;
    }
    std::optional<std::string> text;
    try {
        text = mode == ContentMode::Full ? framework::files::read_file_capped(file, kMaxFullContentBytes)
                                         : framework::files::read_file(file);
    } catch (const fs::filesystem_error& failure) {
        warn_read_failed("cannot read '" + shown + "': " + failure.code().message());
        return std::nullopt;
    }
    if (mode == ContentMode::Full && (!text || size > kMaxFullContentBytes)) {
        logging::warn(kContextLogTarget, "RESOLVE_CONTENT_TOO_LARGE: '{}' exceeds {} bytes", shown, kMaxFullContentBytes);
        return std::nullopt;
    }
    if (!framework::text::is_valid_utf8(*text)) {
        warn_read_failed("cannot read '" + shown + "': stream did not contain valid UTF-8");
        return std::nullopt;
    }
    return text;
}

std::optional<ResolvedSkill> resolved_skill(const service::SkillManagement& skills, const fs::path& skills_root,
                                            const Candidate& candidate, const ResolveContextRequest& request) {
    std::optional<SkillId> id;
    try {
        id = validate_skill_id(candidate.skill_id);
    } catch (const ServiceError&) {
        return std::nullopt;  // an index row under a name no skill can have
    }
    const std::optional<SkillDefinition> skill = registered_skill(skills, *id);
    if (!skill) return std::nullopt;

    ResolvedSkill resolved{.skill_id = candidate.skill_id,
                           .name = candidate.name,
                           .description = candidate.description,
                           .score = candidate.score};
    if (request.resolve_paths) {
        resolved.paths = ContextResolver::resolve_skill_paths(skills_root, skill->skill_file);
    }
    if (request.include_content != ContentMode::None) {
        std::optional<std::string> text = skill_text(skill->skill_file, request.include_content);
        if (text && request.include_content == ContentMode::Preview) resolved.content_preview = skill_md_preview(*text);
        if (text && request.include_content == ContentMode::Full) resolved.content_full = std::move(text);
    }
    return resolved;
}

nlohmann::ordered_json optional_text(const std::optional<std::string>& text) {
    return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json resolved_skill_json(const ResolvedSkill& skill) {
    return {
        {"skill_id", skill.skill_id},
        {"name", skill.name},
        {"description", skill.description},
        {"score", std::isfinite(skill.score) ? nlohmann::ordered_json(shortest_float_double(skill.score))
                                             : nlohmann::ordered_json(nullptr)},
        {"skill_md_path", optional_text(skill.paths.skill_md_path)},
        {"skill_root_path", optional_text(skill.paths.skill_root_path)},
        {"references_dir_path", optional_text(skill.paths.references_dir_path)},
        {"assets_dir_path", optional_text(skill.paths.assets_dir_path)},
        {"content_preview", optional_text(skill.content_preview)},
        {"content_full", optional_text(skill.content_full)},
    };
}

}  // namespace

std::string_view context_scope_name(ContextScope) { return "local"; }

nlohmann::ordered_json to_json(const ResolveContextResponse& response) {
    nlohmann::ordered_json results = nlohmann::ordered_json::array();
    for (const ResolvedSkill& skill : response.results) results.push_back(resolved_skill_json(skill));
    return {
        {"query", response.query},
        {"scope", context_scope_name(response.scope)},
        {"results", std::move(results)},
        {"allowed_roots", response.allowed_roots},
    };
}

ContextResolver::ContextResolver(const service::PlumewiseService& service)
    : skills_root_(service.config().storage_path),
      embedding_settings_(service.config().embedding),
      skill_manager_(service.skill_manager()),
      metadata_(service.metadata()),
      skill_index_(service.vector_index()) {}

ResolveContextResponse ContextResolver::resolve(const ResolveContextRequest& request) const {
    if (framework::text::trim_unicode_white_space(request.prompt).empty()) {
        throw ServiceError::validation("RESOLVE_EMPTY_PROMPT: prompt cannot be empty or whitespace-only");
    }
    if (request.limit == 0) throw ServiceError::validation("RESOLVE_LIMIT_ZERO: limit must be greater than 0");

    ResolveContextResponse response{.query = request.prompt, .scope = request.scope};
    std::optional<std::vector<Candidate>> candidates =
        semantic_candidates(embedding_settings_, skill_index_.get(), request.prompt, request.limit);
    if (!candidates) candidates = text_candidates(*metadata_, request.prompt, request.limit);
    for (const Candidate& candidate : *candidates) {
        if (response.results.size() == request.limit) break;
        if (std::optional<ResolvedSkill> skill = resolved_skill(*skill_manager_, skills_root_, candidate, request)) {
            response.results.push_back(std::move(*skill));
        }
    }
    response.allowed_roots.push_back(display_path(skills_root_));
    for (const ResolvedSkill& skill : response.results) {
        const std::optional<std::string>& folder = skill.paths.skill_root_path;
        if (folder && std::find(response.allowed_roots.begin(), response.allowed_roots.end(), *folder) ==
                          response.allowed_roots.end()) {
            response.allowed_roots.push_back(*folder);
        }
    }
    return response;
}

}  // namespace plumewise::core::search
