/*
 * Installs one skill into the served project from a posted origin text. The text is turned into an
 * Origin and, where the request names a repository, bound to it; read_project adds the lock, the
 * declared dependencies and the install depth, and install_served_skill does the work. A
 * ServiceError from inference, from manifest loading or from the install becomes an HTTP error,
 * each step by its own rule, and the route answers 201 when nothing throws.
 */
#include "plumewise/core/http/install_route.hpp"

#include <utility>

#include "http/route_support.hpp"
#include "plumewise/core/http/api_response.hpp"
#include "plumewise/core/http/error_classification.hpp"
#include "plumewise/core/http/served_project.hpp"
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

namespace plumewise::core::http {

namespace {

project_apply::ServedProjectView read_project(const ServerState& state) {
    project_apply::ServedProjectView view{.lock = project_apply::load_lock_or_none(state.project_root), .declared = {}};
    // Declared outside the try because the install depth is read from it once loading has
    // succeeded.
    manifest::ProjectManifest loaded;
    try {
        loaded = manifest::load_project_manifest(state.project_file);
        view.declared = resolution::load_project_dependencies(loaded, state.project_root);
    } catch (const ServiceError& error) {
        throw copy_service_error(error);
    }
    view.depth = project_apply::install_depth_settings(loaded).first;
    return view;
}

// Rewrites the repository name in origin in place. The checks go from the server's setup to the
// request: no repository manager is a bad request, an unknown name is not found, and an origin
// that is not a repository reference is a bad request again.
void apply_explicit_repository(const ServerState& state, const std::string& name, model::Origin& origin) {
    const std::shared_ptr<repository::RepositoryManager>& repositories = state.service->repository_manager();
    if (!repositories) throw HttpApiError::bad_request("No repositories are configured");
    if (!repositories->get_repository(name)) throw HttpApiError::not_found("Repository not found: " + name);
    auto* repository = std::get_if<model::RepositoryOrigin>(&origin.value());
    if (repository == nullptr) {
        throw HttpApiError::bad_request("repository applies only to a repository skill ID reference");
    }
    repository->repo = name;
}

InstallSkillRequest decode_request(const framework::api::JsonFields& fields) {
    // origin is the one required field; missing groups become an empty list.
    return {.origin = fields.required<std::string>("origin"),
            .groups = fields.present<std::vector<std::string>>("groups").value_or(std::vector<std::string>{}),
            .repository = fields.optional<std::string>("repository")};
}

}  // namespace

// A ServiceError during inference is put down to the request and answers as a bad request. A named
// repository is given to the inference and then applied once more, so the returned origin carries
// exactly that name.
model::Origin install_origin_of(const ServerState& state, const InstallSkillRequest& request) {
    model::Origin origin = [&] {
        try {
            return origin_infer::infer_origin(request.origin, request.repository,
                                              state.service->repository_manager().get(), state.service->cache_dir(),
                                              false);
        } catch (const ServiceError& error) {
            throw HttpApiError::bad_request(error.what());  // the display text, prefix included
        }
    }();
    if (request.repository) apply_explicit_repository(state, *request.repository, origin);
    return origin;
}

nlohmann::ordered_json install_skill_http(const ServerState& state, const InstallSkillRequest& request,
                                          const project_apply::AddSeams& seams) {
    require_served_project(state.scope);
    // Members are initialised in the order written, so a bad origin is refused before the lock and
    // the manifest are read.
    project_apply::ServedInstallRequest install{
        .origin = install_origin_of(state, request), .groups = request.groups, .project = read_project(state)};
    project_apply::ServedInstallResult installed;
    try {
        // A RequestRefusal from the install answers as a conflict, while a ServiceError goes
        // through classify_conflict_error, which picks the answer.
        installed = project_apply::install_served_skill(install, state.project_root, *state.service, seams);
    } catch (const project_apply::RequestRefusal& refusal) {
        throw HttpApiError::conflict(refusal.what());
    } catch (const ServiceError& error) {
        throw classify_conflict_error(error);  // the probe's, resolution's and apply's, as conflicts or by kind
    }
    // reindexed is a fixed false; it does not come from the install result, and no reindex is
    // started in this function.
    return {{"id", installed.id}, {"resolvedVersion", installed.resolved_version}, {"reindexed", false}};
}

framework::api::Handler install_skill_route(const std::shared_ptr<const ServerState>& state) {
    return framework::api::json_body_route<InstallSkillRequest>(
        {.array_members = {"origin", "groups", "repository"}}, decode_request,
        [state](framework::api::Request&, InstallSkillRequest request) {
            return answer_or_refusal(
                [&] { return ApiResponse::ok(install_skill_http(*state, request)).into_response(201); });
        });
}

}  // namespace plumewise::core::http
