#pragma once

// POST /skills/update and /skills/upgrade: the served project's skills brought up to date, all of
// them or one (optionally pinned to an exact version), each with its own outcome; with `check` a
// dry run.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plumewise/server/startup/server_state.hpp"
#include "plumewise/core/project_apply/served_update.hpp"
#include "plumewise/framework/api/request.hpp"

namespace plumewise::server::handlers {

struct UpdateSkillsRequest {
    std::optional<std::string> skill_id;  ///< none, "" and "all": every skill
    bool check = false;
    std::optional<std::string> version;
};

/// The targets the request names. Throws HttpApiError: the served project guard, 404
/// "skill-project.toml not found", 500 for an unreadable manifest or conflicting dependencies,
/// 400 "`version` requires one named `skillId`", 404 "Unknown skill: {name}", and the pin's
/// refusals (repository origin, requirement text, exact version).
std::vector<core::project_apply::UpdateTarget> update_targets(const startup::ServerState& state, const UpdateSkillsRequest& request);

/// The answer: the envelope with {"outcome","results"}, `success` false when a result is
/// "error", status 500 when every result is.
framework::api::Response update_skills_response(const std::vector<core::project_apply::SkillUpdateResult>& results, bool check);

/// Both routes. A null body means every default; the array form is [skillId, check, version].
framework::api::Handler update_skills_route(const std::shared_ptr<const startup::ServerState>& state);

}  // namespace plumewise::server::handlers
