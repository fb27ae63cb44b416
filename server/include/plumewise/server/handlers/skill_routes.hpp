#pragma once

// The skill records of the API and the routes that show the registered skills: the list, one
// skill, and one skill's document.

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "plumewise/server/startup/server_state.hpp"
#include "plumewise/core/model/skill_definition.hpp"
#include "plumewise/framework/api/request.hpp"

namespace plumewise::server::handlers {

/// The skill record of the API; search answers it too, with a metadata of its own.
struct SkillResponse {
    std::string id;
    std::string name;
    std::string description;
    nlohmann::json metadata;
    std::optional<std::string> created_at;
    std::optional<std::string> updated_at;

    /// {"id","name","description","metadata","createdAt","updatedAt"}, every key written.
    nlohmann::ordered_json to_json() const;
};

/// The skill object: twelve snake_case members in byte order, paths as text, absent lists and
/// author as null, times in RFC 3339 with the offset +00:00, and the origin object (null when a
/// path of the origin is not text).
nlohmann::json skill_to_json(const core::model::SkillDefinition& skill);

/// The record of a registered skill, its skill object as metadata.
SkillResponse skill_response(const core::model::SkillDefinition& skill);

/// GET /skills: {"skills","count","total"} over the registry in its own order.
framework::api::Handler list_skills_route(const std::shared_ptr<const startup::ServerState>& state);

/// GET /skills/{id}: the registry is listed first (its failure answers), then the id is checked
/// (400 "Invalid skill ID format") and compared exactly (404 "Skill not found: {id}").
framework::api::Handler get_skill_route(const std::shared_ptr<const startup::ServerState>& state);

/// GET /skills/{id}/content?format=raw|html: the skill's SKILL.md as stored or as sanitised HTML,
/// read only from inside the skills folder, or from an editable local skill's own folder.
framework::api::Handler skill_content_route(const std::shared_ptr<const startup::ServerState>& state);

}  // namespace plumewise::server::handlers
