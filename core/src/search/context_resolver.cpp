/*
 * Answers a prompt with the skills that fit it, along with their paths, content and the folders a
 * reader may need. A request is checked, candidates come from the semantic ranking or else the
 * text search, and select() turns each into a full result by looking it up among the registered
 * skills. Candidates that cannot be resolved are dropped, so one bad entry does not fail the
 * request. The JSON form is built from the finished response alone.
 */
#include "plumewise/core/search/context_resolver.hpp"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "plumewise/core/logging/logging.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/foundation/text/float_text.hpp"
#include "plumewise/foundation/text/path_text.hpp"
#include "plumewise/core/model/skill_id.hpp"
#include "plumewise/core/service/plumewise_service.hpp"
#include "plumewise/foundation/text/utf8.hpp"
#include "search/context_content.hpp"
#include "search/context_log.hpp"

namespace plumewise::core::search {

namespace fs = std::filesystem;

namespace {

// A skill that is absent and a lookup that fails both end as no value with a warning, so the
// caller need not tell them apart.
std::optional<model::SkillDefinition> registered_skill(const service::SkillManagement& skills, const model::SkillId& id) {
    try {
        std::optional<model::SkillDefinition> skill = skills.get_skill(id);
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

// Score, name and description come from the candidate, while paths and content come from the
// registered definition. Only an invalid id or a failed lookup drops the candidate; an unreadable
// file merely leaves its content empty.
std::optional<ResolvedSkill> resolved_skill(const service::SkillManagement& skills, const fs::path& skills_root,
                                            const ResolveCandidate& candidate, const ResolveContextRequest& request) {
    std::optional<model::SkillId> id;
    try {
        id = model::validate_skill_id(candidate.skill_id);
    } catch (const ServiceError&) {
        return std::nullopt;  // an index row under a name no skill can have
    }
    const std::optional<model::SkillDefinition> skill = registered_skill(skills, *id);
    if (!skill) return std::nullopt;

    ResolvedSkill resolved{.skill_id = candidate.skill_id,
                           .name = candidate.name,
                           .description = candidate.description,
                           .score = candidate.score};
    if (request.resolve_paths) {
        resolved.paths = ContextResolver::resolve_skill_paths(skills_root, skill->skill_file);
    }
    // With mode None this returns nothing without touching the file, so neither member below is
    // filled. Otherwise the mode picks the one member that receives the text.
    std::optional<std::string> content = skill_content(skills_root, *skill, request.include_content);
    if (request.include_content == ContentMode::Preview) resolved.content_preview = std::move(content);
    if (request.include_content == ContentMode::Full) resolved.content_full = std::move(content);
    return resolved;
}

nlohmann::ordered_json optional_text(const std::optional<std::string>& text) {
    return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json resolved_skill_json(const ResolvedSkill& skill) {
    // Each key is written even without a value, as null, so the shape of a result does not depend
    // on the request. A score that is NaN or infinite also becomes null, because JSON has no
    // number for it.
    return {
        {"skill_id", skill.skill_id},
        {"name", skill.name},
        {"description", skill.description},
        {"score", std::isfinite(skill.score) ? nlohmann::ordered_json(foundation::text::shortest_float_double(skill.score))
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

// The argument is unnamed because every scope gives the same text.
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

// The index and the embedding settings may be absent, which semantic_candidates() tests for; the
// skill manager and metadata are used without such a test.
ContextResolver::ContextResolver(const service::PlumewiseService& service, foundation::http::ClientOptions embedding_client)
    : skills_root_(service.config().storage_path),
      embedding_settings_(service.config().embedding),
      embedding_client_(std::move(embedding_client)),
      skill_manager_(service.skill_manager()),
      metadata_(service.metadata()),
      skill_index_(service.vector_index()) {}

// Both checks come before any search, so an invalid request costs no embedding call.
ResolveContextResponse ContextResolver::resolve(const ResolveContextRequest& request) const {
    if (foundation::text::trim_unicode_white_space(request.prompt).empty()) {
        throw ServiceError::validation("RESOLVE_EMPTY_PROMPT: prompt cannot be empty or whitespace-only");
    }
    if (request.limit == 0) throw ServiceError::validation("RESOLVE_LIMIT_ZERO: limit must be greater than 0");
    std::optional<std::vector<ResolveCandidate>> candidates = semantic_candidates(request.prompt, request.limit);
    // Only a missing ranking leads here. A ranking that is empty is kept, and the response then
    // has no results.
    if (!candidates) candidates = text_candidates(request.prompt, request.limit);
    return select(request, *candidates);
}

// Candidates are taken in order until the limit is reached, and dropped ones do not count towards
// it. With limit 2 and candidates A, B, C where B is not registered, the results are A and C. As
// resolve() asks its sources for no more than the limit, its response can hold fewer results than
// that.
ResolveContextResponse ContextResolver::select(const ResolveContextRequest& request,
                                               const std::vector<ResolveCandidate>& candidates) const {
    ResolveContextResponse response{.query = request.prompt, .scope = request.scope};
    for (const ResolveCandidate& candidate : candidates) {
        if (response.results.size() == request.limit) break;
        if (std::optional<ResolvedSkill> skill = resolved_skill(*skill_manager_, skills_root_, candidate, request)) {
            response.results.push_back(std::move(*skill));
        }
    }
    // The skills root always comes first, even when there are no results.
    response.allowed_roots.push_back(foundation::text::display_path(skills_root_));
    for (const ResolvedSkill& skill : response.results) {
        const std::optional<std::string>& folder = skill.paths.skill_root_path;
        // A folder is listed once, however many results share it. Without requested paths there is
        // no folder to add, and the root stays the only entry.
        if (folder && std::find(response.allowed_roots.begin(), response.allowed_roots.end(), *folder) ==
                          response.allowed_roots.end()) {
            response.allowed_roots.push_back(*folder);
        }
    }
    return response;
}

}  // namespace plumewise::core::search
