#pragma once

// POST /skills/install: one skill, named as a user types it (a skill id with an optional version,
// an archive URL, a git or GitHub URL, or a local folder), installed with its dependencies into
// the served project.

#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "plumewise/server/startup/server_state.hpp"
#include "plumewise/core/model/origin.hpp"
#include "plumewise/core/project_apply/project_add.hpp"
#include "plumewise/framework/api/request.hpp"

namespace plumewise::server::handlers {

struct InstallSkillRequest {
    std::string origin;
    std::vector<std::string> groups;
    std::optional<std::string> repository;
};

/// The origin that the request's text names, with the explicit repository applied. Throws
/// HttpApiError: 400 with the service error's whole display text for a blank origin, a bad
/// version, a bad git URL or a skill id no repository can serve; 400 "No repositories are
/// configured", 404 "Repository not found: {name}" and 400 "repository applies only to a
/// repository skill ID reference" for the explicit repository.
core::model::Origin install_origin_of(const startup::ServerState& state, const InstallSkillRequest& request);

/// The install: {"id","resolvedVersion","reindexed":false}. Throws HttpApiError: the served
/// project guard, the origin's refusals, 500 for an unreadable manifest or conflicting
/// dependencies, 409 "Skill '{id}' is already installed" (before any fetch for a repository
/// skill, after the probe for the others), and the probe's, resolution's and apply's failures
/// through classify_conflict_error. Nothing in the project changes unless the apply runs.
nlohmann::ordered_json install_skill_http(const startup::ServerState& state, const InstallSkillRequest& request,
                                          const core::project_apply::AddSeams& seams = {});

/// The route: the body is InstallSkillRequest as an object or as the array [origin, groups,
/// repository] (`groups` null is refused); 201 with the envelope.
framework::api::Handler install_skill_route(const std::shared_ptr<const startup::ServerState>& state);

}  // namespace plumewise::server::handlers
