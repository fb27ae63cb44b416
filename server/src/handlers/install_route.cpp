/*
 * Handles the HTTP request that installs a skill into the served project. The route decodes the
 * JSON body into an InstallSkillRequest, install_skill_http settles the origin first and then
 * reads the manifest and lock, and install_served_skill does the installing. Each step turns the
 * failures it catches into envelope errors, so which catch a failure reaches decides the status
 * the client sees.
 */
#include "plumewise/server/handlers/install_route.hpp"

#include <utility>

#include "handlers/route_support.hpp"
#include "plumewise/server/envelope/api_response.hpp"
#include "plumewise/server/envelope/error_classification.hpp"
#include "plumewise/server/handlers/served_project.hpp"
#include "plumewise/core/manifest/manifest_discovery.hpp"
#include "plumewise/core/manifest/manifest_loading.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/origin_infer/infer_origin.hpp"
#include "plumewise/core/project_apply/request_refusal.hpp"
#include "plumewise/core/project_apply/change_plan.hpp"
#include "plumewise/core/project_apply/plan_parts.hpp"
#include "plumewise/core/project_apply/served_install.hpp"
#include "plumewise/core/repository/repository_manager.hpp"
#include "plumewise/framework/api/json_body.hpp"

namespace plumewise::server::handlers {

namespace {

// Gathers what the install needs to know of the project: its lock, declared dependencies and depth
// setting. Only the manifest and dependency loads sit inside the try; a failure while loading the
// lock is not translated here.
core::project_apply::ServedProjectView read_project(const startup::ServerState& state) {
    core::project_apply::ServedProjectView view{.lock = core::project_apply::load_lock_or_none(state.project_root), .declared = {}};
    // Declared outside the try because the depth setting is read from it once the dependencies
    // have been loaded.
    core::manifest::ProjectManifest loaded;
    try {
        loaded = core::manifest::load_project_manifest(state.project_file);
        view.declared = core::resolution::load_project_dependencies(loaded, state.project_root);
    } catch (const core::ServiceError& error) {
        throw envelope::copy_service_error(error);
    }
    view.depth = core::project_apply::install_depth_settings(loaded).first;
    return view;
}

// Makes the requested repository binding by overwriting the name inside the origin. The checks run
// from the general to the particular: no repositories at all is a 400, an unknown name a 404, and
// an origin of another kind a 400. A request that names an existing repository but whose origin
// was inferred as Git therefore still ends in a 400.
void apply_explicit_repository(const startup::ServerState& state, const std::string& name, core::model::Origin& origin) {
    const std::shared_ptr<core::repository::RepositoryManager>& repositories = state.service->repository_manager();
    if (!repositories) throw envelope::HttpApiError::bad_request("No repositories are configured");
    if (!repositories->get_repository(name)) throw envelope::HttpApiError::not_found("Repository not found: " + name);
    auto* repository = std::get_if<core::model::RepositoryOrigin>(&origin.value());
    if (repository == nullptr) {
        throw envelope::HttpApiError::bad_request("repository applies only to a repository skill ID reference");
    }
    repository->repo = name;
}

// Missing groups become an empty list, while a missing repository stays an empty optional, since
// install_origin_of must tell "not named" from a name.
InstallSkillRequest decode_install_request(const framework::api::JsonFields& fields) {
    return {.origin = fields.required<std::string>("origin"),
            .groups = fields.present<std::vector<std::string>>("groups").value_or(std::vector<std::string>{}),
            .repository = fields.optional<std::string>("repository")};
}

}  // namespace

// The served install shares the command line's inference (core::origin_infer::infer_origin, which
// `skill add` reaches through core::origin_infer::add_origin) but not the rest of that road, on
// purpose: the repository is a hint to the inference rather than an explicit-kind road, the
// service's own cache is read, a local path is taken as written (the served project decides where
// it points), there are no ref or editable flags, and the refusals are HTTP answers.
core::model::Origin install_origin_of(const startup::ServerState& state, const InstallSkillRequest& request) {
    // The lambda is called on the spot so that the origin can be initialised from inside a try
    // block.
    core::model::Origin origin = [&] {
        try {
            return core::origin_infer::infer_origin(request.origin, request.repository,
                                              state.service->repository_manager().get(), state.service->cache_dir(),
                                              false);
        } catch (const core::ServiceError& error) {
            throw envelope::HttpApiError::bad_request(error.what());  // the display text, prefix included
        }
    }();
    // Inference took the name only as a hint and may have settled on another; this step enforces
    // it.
    if (request.repository) apply_explicit_repository(state, *request.repository, origin);
    return origin;
}

nlohmann::ordered_json install_skill_http(const startup::ServerState& state, const InstallSkillRequest& request,
                                          const core::project_apply::AddSeams& seams) {
    require_served_project(state.scope);
    // The members are initialised in the order written, so a refused origin is reported before the
    // project's manifest and lock are read.
    core::project_apply::ServedInstallRequest install{
        .origin = install_origin_of(state, request), .groups = request.groups, .project = read_project(state)};
    core::project_apply::ServedInstallResult installed;
    try {
        installed = core::project_apply::install_served_skill(install, state.project_root, *state.service, seams);
    } catch (const core::project_apply::RequestRefusal& refusal) {
        // A refusal is a conflict whatever its cause, so it bypasses the classification that
        // service errors go through below.
        throw envelope::HttpApiError::conflict(refusal.what());
    } catch (const core::ServiceError& error) {
        throw envelope::classify_conflict_error(error);  // the probe's, resolution's and apply's, as conflicts or by kind
    }
    // "reindexed" is a constant here and does not depend on the result of the install.
    return {{"id", installed.id}, {"resolvedVersion", installed.resolved_version}, {"reindexed", false}};
}

// The handler holds its own shared_ptr, which keeps the server state alive for as long as the
// handler exists.
framework::api::Handler install_skill_route(const std::shared_ptr<const startup::ServerState>& state) {
    return framework::api::json_body_route<InstallSkillRequest>(
        {.array_members = {"origin", "groups", "repository"}}, decode_install_request,
        [state](framework::api::Request&, InstallSkillRequest request) {
            return answer_or_refusal(
                [&] { return envelope::ApiResponse::ok(install_skill_http(*state, request)).into_response(201); });
        });
}

}  // namespace plumewise::server::handlers
