/*
 * Handles the HTTP request that installs a skill into the served project. The origin is inferred
 * from the request, the lock and manifest are read, and the skill is resolved, turned into a plan
 * and applied, after which the service is reindexed. The check for an installed skill is repeated
 * as the id becomes known, so a refusal comes as early as possible. Failures are translated to
 * HttpApiError along the way.
 */
#include "plumewise/core/http/install_route.hpp"

#include <algorithm>
#include <utility>

#include "http/project_change.hpp"
#include "http/route_support.hpp"
#include "plumewise/core/http/api_response.hpp"
#include "plumewise/core/http/error_classification.hpp"
#include "plumewise/core/http/served_project.hpp"
#include "plumewise/core/manifest/manifest_discovery.hpp"
#include "plumewise/core/manifest/manifest_error.hpp"
#include "plumewise/core/manifest/manifest_loading.hpp"
#include "plumewise/core/model/errors.hpp"
#include "plumewise/core/http/http_install_origin.hpp"
#include "plumewise/core/origin_infer/infer_origin.hpp"
#include "plumewise/core/project_apply/project_apply.hpp"
#include "plumewise/core/repository/repository_manager.hpp"
#include "plumewise/core/resolution/resolution_runs.hpp"
#include "plumewise/core/resolution/scratch_resolution.hpp"
#include "plumewise/framework/api/json_body.hpp"

namespace plumewise::core::http {

namespace {

using resolution::ResolutionOutcome;
using resolution::ResolutionRoot;

/// What the install reads of the project before it changes anything.
struct ProjectView {
    std::optional<lock::ProjectLock> lock;
    std::vector<resolution::ProjectDependency> declared;
    // A starting value only; read_project replaces it with the depth taken from the manifest.
    std::uint32_t depth = 5;
};

// Manifest and discovery failures are answered as internal errors, since the fault lies in the
// served project and not in the request. The view is a snapshot that later steps check and plan
// against.
ProjectView read_project(const ServerState& state) {
    ProjectView view{.lock = load_lock_or_none(state.project_root), .declared = {}};
    manifest::ProjectManifest loaded;
    try {
        loaded = manifest::load_project_manifest(state.project_file);
    } catch (const manifest::ManifestError& error) {
        throw HttpApiError::internal(error.what());
    }
    try {
        view.declared = resolution::load_project_dependencies(loaded, state.project_root);
    } catch (const manifest::ManifestDiscoveryError& error) {
        throw HttpApiError::internal(error.what());
    }
    view.depth = install_depth_of(loaded);
    return view;
}

void refuse_installed(const ProjectView& view, const std::string& id) {
    http::ensure_skill_not_installed(view.lock, requests_of(view.declared), id);
}

// The tests run from general to specific: repositories configured at all, this name known, and the
// origin being a repository reference. Only then is the name written into the origin, so a refused
// request leaves it unchanged.
void apply_explicit_repository(const ServerState& state, const std::string& name, Origin& origin) {
    const std::shared_ptr<repository::RepositoryManager>& repositories = state.service->repository_manager();
    if (!repositories) throw HttpApiError::bad_request("No repositories are configured");
    if (!repositories->get_repository(name)) throw HttpApiError::not_found("Repository not found: " + name);
    auto* repository = std::get_if<RepositoryOrigin>(&origin.value());
    if (repository == nullptr) {
        throw HttpApiError::bad_request("repository applies only to a repository skill ID reference");
    }
    repository->repo = name;
}

/// Runs a step of probe, resolution or apply, its service errors answered as conflicts or by kind.
template <typename Step>
auto classified(Step step) {
    try {
        return step();
    } catch (const ServiceError& error) {
        throw classify_conflict_error(error);
    }
}

// The first root id is taken as the installed skill, which fits because the request is turned into
// one root. The reference points into the outcome and ends with it.
const std::string& first_root(const ResolutionOutcome& outcome) {
    if (outcome.root_ids.empty()) throw HttpApiError::bad_request("install resolved no skill");
    return outcome.root_ids.front();
}

// Takes the outcome by value so that its selected skills can be moved into the plan. The plan
// covers just the requested skill as a root, while items may also hold other selected skills.
project_apply::ProjectSkillPlan install_plan(ResolutionOutcome outcome, const std::string& id,
                                             const InstallSkillRequest& request, const Origin& origin,
                                             const ProjectView& view) {
    project_apply::ProjectSkillPlan plan;
    plan.items = std::move(outcome.selected);
    plan.covered_roots = {id};
    plan.manifest_updates = {{.origin = origin, .skill_id = id, .groups = request.groups}};
    // Records what the manifest said about this id when the view was read, to go along with the
    // planned update.
    plan.manifest_expectations = {expectation_of(id, view.declared)};
    // A project without a lock has no earlier state to note.
    if (view.lock) note_planned_lock(plan, *view.lock, plan.covered_roots);
    return plan;
}

// Missing groups become an empty list, while the origin is required.
InstallSkillRequest decode_request(const framework::api::JsonFields& fields) {
    return {.origin = fields.required<std::string>("origin"),
            .groups = fields.present<std::vector<std::string>>("groups").value_or(std::vector<std::string>{}),
            .repository = fields.optional<std::string>("repository")};
}

}  // namespace

// Inference errors are the client's to mend, so they are answered as bad requests. A named
// repository is both given to the inference and enforced on its result.
Origin install_origin_of(const ServerState& state, const InstallSkillRequest& request) {
    Origin origin = [&] {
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

// Nothing is applied before the plan is complete; the refusals for an installed skill all come
// before that point.
nlohmann::ordered_json install_skill_http(const ServerState& state, const InstallSkillRequest& request,
                                          const InstallSeams& seams) {
    require_served_project(state.scope);
    const Origin origin = install_origin_of(state, request);
    std::optional<std::string> known_id;
    // Only a repository reference names its skill up front; for other origins the id stays empty
    // until something is resolved.
    if (const auto* repository = origin.get_if<RepositoryOrigin>()) known_id = repository->skill;

    const ProjectView view = read_project(state);
    if (known_id) refuse_installed(view, *known_id);
    const std::vector<ResolutionRoot> roots =
        http::http_install_origin_from_request(origin, request.groups, known_id);
    // With the id unknown, a scratch resolution finds it first, so an installed skill is refused
    // before the main resolution starts.
    if (!known_id) {
        const ResolutionOutcome probe =
            classified([&] { return resolution::resolve_in_scratch_service(roots, *state.service, {}, view.depth); });
        refuse_installed(view, first_root(probe));
    }

    ResolutionOutcome outcome =
        classified([&] { return resolution::run_resolution(roots, *state.service, {}, view.depth, false); });
    const std::string id = first_root(outcome);
    // Checked again because the plan uses the id from this outcome, which may differ from the one
    // known earlier.
    refuse_installed(view, id);
    const auto root = std::find_if(outcome.selected.begin(), outcome.selected.end(),
                                   [&](const resolution::SelectedSkill& skill) { return skill.skill_id() == id; });
    if (root == outcome.selected.end()) throw HttpApiError::bad_request("install root was not prepared");
    // Copied now because root points into outcome.selected, which the next step moves into the
    // plan.
    const std::string resolved_version = root->resolved().version;

    project_apply::ProjectSkillPlan plan = install_plan(std::move(outcome), id, request, origin, view);
    // Lets a caller run code between planning and applying, for instance to change the project at
    // that moment; an empty hook is skipped.
    if (seams.between_plan_and_apply) seams.between_plan_and_apply();
    classified([&] { return project_apply::apply_project_plan(std::move(plan), *state.service, state.project_root); });
    reindex_after_apply(*state.service);
    return {{"id", id}, {"resolvedVersion", resolved_version}, {"reindexed", false}};
}

// The handler captures the shared pointer, which keeps the server state alive as long as the
// route. Success is answered with status 201, and no seams are passed.
framework::api::Handler install_skill_route(const std::shared_ptr<const ServerState>& state) {
    return framework::api::json_body_route<InstallSkillRequest>(
        {.array_members = {"origin", "groups", "repository"}}, decode_request,
        [state](framework::api::Request&, InstallSkillRequest request) {
            return answer_or_refusal(
                [&] { return ApiResponse::ok(install_skill_http(*state, request)).into_response(201); });
        });
}

}  // namespace plumewise::core::http
