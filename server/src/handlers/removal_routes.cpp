/*
 * Removes a skill from the served project and then from the running registry, behind two routes
 * that differ only in the checks made first. Both go through removal_route to remove_skill_http,
 * which lets remove_project_skills change the project and hands the removed folders to
 * clean_registry. The order matters: once the project has changed, a ServiceError from the
 * registry is listed in a successful answer instead of failing the request.
 */
#include "plumewise/server/handlers/removal_routes.hpp"

#include <algorithm>
#include <system_error>
#include <vector>

#include "handlers/route_support.hpp"
#include "plumewise/server/envelope/api_response.hpp"
#include "plumewise/server/envelope/error_classification.hpp"
#include "plumewise/server/handlers/served_project.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/model/skill_id.hpp"
#include "plumewise/core/project_apply/project_removal.hpp"

namespace plumewise::server::handlers {

namespace {

using core::project_apply::ProjectRemovalPlan;

bool listed(const std::vector<std::string>& ids, const std::string& id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

/// Whether the removal found the id anywhere in the project.
bool project_had(const ProjectRemovalPlan& outcome, const std::string& id) {
    // An id that appears only in retained counts as found too, so it gets a normal answer and not
    // a 404.
    return listed(outcome.manifest_removals, id) || listed(outcome.lock_removals, id) ||
           listed(outcome.folder_removals, id) || listed(outcome.retained, id);
}

std::string cleanup_failure(const std::string& id, const core::ServiceError& error) {
    return "Managed state changed, but registry cleanup failed for '" + id + "': " + error.what();
}

/// Takes the deleted skills out of the running registry; each failure becomes a diagnostic, since
/// the project has already changed.
std::vector<std::string> clean_registry(const startup::ServerState& state, const std::vector<std::string>& deleted,
                                        const RemovalCleanupSeams& seams) {
    std::vector<std::string> diagnostics;
    for (const std::string& id : deleted) {
        try {
            // The seam is optional. It runs inside the try, so a ServiceError it throws is handled
            // like one from the registry, and the loop goes on to the next id.
            if (seams.check_deleted_id) seams.check_deleted_id(id);
            state.service->skill_manager()->remove_skill(core::model::validate_skill_id(id));
        } catch (const core::ServiceError& error) {
            // SkillNotFound means the registry already lacks the skill, which is the state wanted,
            // so it leaves no diagnostic.
            if (error.kind() != core::ServiceError::Kind::SkillNotFound) diagnostics.push_back(cleanup_failure(id, error));
        }
    }
    return diagnostics;
}

// With manifest_first the manifest is checked before the id, so a malformed id and a missing
// manifest together answer 404. Without it remove_skill_http looks at the id first and the same
// request answers 400.
framework::api::Handler removal_route(const std::shared_ptr<const startup::ServerState>& state, bool manifest_first) {
    return answering(state, [manifest_first](const startup::ServerState& served, framework::api::Request& request) {
        if (manifest_first) {
            require_served_project(served.scope);
            if (!file_exists(served.project_file)) throw envelope::HttpApiError::not_found("skill-project.toml not found");
        }
        return envelope::ApiResponse::ok(remove_skill_http(served, request.param("id"))).into_response();
    });
}

}  // namespace

nlohmann::json remove_skill_http(const startup::ServerState& state, const std::string& id, const RemovalCleanupSeams& seams) {
    require_served_project(state.scope);
    require_valid_skill_id(id);
    if (!file_exists(state.project_file)) {
        throw envelope::HttpApiError::not_found("skill-project.toml not found for the served project");
    }
    const std::vector<std::string> requested = {id};
    // The lambda is called at once, so that outcome can be const although its value comes out of a
    // try block.
    const ProjectRemovalPlan outcome = [&] {
        try {
            return core::project_apply::remove_project_skills(state.project_root, state.skills_dir, requested);
        } catch (const core::ServiceError& error) {
            throw envelope::classify_conflict_error(error);
        }
    }();
    if (!project_had(outcome, id)) throw envelope::HttpApiError::not_found("Skill not found: " + id);
    // Building this object also does the registry cleanup, as clean_registry runs inside the
    // initialiser. If one folder was removed and its registry removal failed, the answer still
    // lists that id under deleted, with one diagnostic beside it.
    return {{"deleted", outcome.folder_removals},
            {"diagnostics", clean_registry(state, outcome.folder_removals, seams)},
            {"outcome", "changed"},
            {"removed", outcome.manifest_removals},
            {"retained", outcome.retained}};
}

framework::api::Handler delete_skill_route(const std::shared_ptr<const startup::ServerState>& state) {
    return removal_route(state, false);
}

framework::api::Handler remove_manifest_skill_route(const std::shared_ptr<const startup::ServerState>& state) {
    return removal_route(state, true);
}

}  // namespace plumewise::server::handlers
