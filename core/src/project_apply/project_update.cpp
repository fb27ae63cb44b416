/*
 * Updates skills that a project manifest declares. The manifest, its dependencies and the lock are
 * read first; each chosen dependency then becomes a change request built from its declared origin
 * and its locked version. The requests are classified into a plan, which is either handed back as
 * a preview or applied. The service comes from a callback that is called only after those reads
 * have succeeded, so a bad manifest or an absent lock is reported without obtaining one.
 */
#include "plumewise/core/project_apply/project_update.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include "plumewise/core/lock/project_lock.hpp"
#include "plumewise/core/manifest/manifest_loading.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/project_apply/project_apply.hpp"
#include "plumewise/core/project_apply/request_refusal.hpp"
#include "plumewise/core/resolution/project_dependencies.hpp"
#include "plumewise/core/service/plumewise_service.hpp"

namespace plumewise::core::project_apply {

namespace {

namespace fs = std::filesystem;
using resolution::ProjectDependency;

// The two parts are used at different times: the dependencies are moved out for selection, while
// the manifest stays behind to supply the install depth settings.
struct UpdateProject {
    manifest::ProjectManifest manifest;
    std::vector<ProjectDependency> dependencies;
};

UpdateProject load_project(const manifest::ProjectLocation& location) {
    UpdateProject project;
    project.manifest = with_context("Failed to load skill-project.toml: ", [&] { return manifest::load_project_manifest(location.manifest.path); });
    // A manifest can parse and still not fit the context its location gives, so this is settled
    // before any dependency is read from it.
    if (const auto problem = manifest::describe_manifest_context_problem(project.manifest, location.manifest.context)) {
        throw ServiceError::config("skill-project.toml validation failed: " + *problem);
    }
    project.dependencies = with_context("Failed to parse dependencies: ", [&] {
        return resolution::load_project_dependencies(project.manifest, location.root);
    });
    return project;
}

/// The dependencies to update, by id: all, or the one named.
std::vector<ProjectDependency> selected_dependencies(std::vector<ProjectDependency> dependencies,
                                                     const std::optional<std::string>& skill_id) {
    // An id that matches nothing leaves an empty list; the caller turns that into a refusal.
    if (skill_id) {
        std::erase_if(dependencies, [&](const ProjectDependency& d) { return d.request.skill_id != *skill_id; });
    }
    // Requests follow id order, whatever order the dependencies were loaded in.
    std::stable_sort(dependencies.begin(), dependencies.end(), [](const ProjectDependency& a, const ProjectDependency& b) {
        return a.request.skill_id < b.request.skill_id;
    });
    return dependencies;
}

lock::ProjectLock load_project_lock(const fs::path& lock_path) {
    std::error_code ignored;
    // The error_code overload does not throw, so a failed query cannot escape here as a
    // filesystem_error in place of a ServiceError.
    if (!fs::exists(lock_path, ignored)) {
        throw ServiceError::config("skills.lock not found. Run 'plumewise project install' first.");
    }
    return with_context("Failed to load skills.lock: ", [&] { return lock::ProjectLock::load(lock_path); });
}

// Pairs each dependency with its lock entry. For an id "a" locked at 1.2.0, the request's origin
// is whatever update_origin returns for "a", the declared origin and "1.2.0"; groups are taken
// from the declaration, and expected_id stays "a".
std::vector<ChangeRequest> update_requests(const std::vector<ProjectDependency>& dependencies, const lock::ProjectLock& lock,
                                           const UpdateOrigin& update_origin) {
    std::vector<ChangeRequest> requests;
    for (const ProjectDependency& dependency : dependencies) {
        const std::string& id = dependency.request.skill_id;
        const auto entry = std::find_if(lock.skills.begin(), lock.skills.end(),
                                        [&](const lock::ProjectLockedSkillEntry& e) { return e.id == id; });
        // One skill without a lock entry refuses the whole update, including the skills that do
        // have one.
        if (entry == lock.skills.end()) throw RequestRefusal("Skill '" + id + "' has no locked version to update from");
        requests.push_back({.origin = update_origin(id, dependency.request.origin, entry->resolved.version),
                            .groups = dependency.request.groups,
                            .expected_id = id});
    }
    return requests;
}

}  // namespace

ProjectUpdateResult update_project_skills(const ProjectUpdateRequest& request,
                                          const std::function<service::PlumewiseService&()>& service_source) {
    const manifest::ProjectLocation& project = request.project;
    UpdateProject loaded = load_project(project);
    const std::vector<ProjectDependency> dependencies =
        selected_dependencies(std::move(loaded.dependencies), request.skill_id);
    // With no id named, a project without dependencies is a successful no-op that needs neither
    // lock nor service. With an id named, the same empty list means the id is not declared.
    if (dependencies.empty()) {
        if (request.skill_id) throw RequestRefusal("Skill '" + *request.skill_id + "' is not a declared dependency");
        return {};
    }
    const lock::ProjectLock lock = load_project_lock(project.lock_path);
    std::vector<ChangeRequest> requests = update_requests(dependencies, lock, request.update_origin);

    service::PlumewiseService& service = service_source();
    // Only the dependencies were moved out of loaded, so its manifest is still whole here.
    const auto [depth, skip_transitive] = install_depth_settings(loaded.manifest);
    const PlanningInput planning{.requests = std::move(requests),
                                 .install_depth = depth,
                                 .skip_transitive = skip_transitive,
                                 .skills_dir = service.config().storage_path,
                                 .lock_path = project.lock_path,
                                 .project_root = project.root,
                                 .offline = request.offline,
                                 .isolated = request.preview};
    ClassifiedChanges classified = classify_install_changes(planning, service);
    // A preview also goes through prepare_project_apply, so a refusal raised there reaches the
    // caller without apply_project_plan being called. Its result keeps the apply plan.
    if (request.preview) {
        prepare_project_apply(classified.plan.apply, project.root, planning.skills_dir);
        return {std::move(classified)};
    }
    // The callback sees the plan while it is still complete; if it throws, nothing is applied.
    if (request.before_apply) request.before_apply(classified);
    ProjectSkillPlan plan = std::move(classified.plan.apply);
    // A moved-from plan has no dependable contents, so it is reset and the result of a real run
    // carries an empty apply plan.
    classified.plan.apply = {};
    apply_project_plan(std::move(plan), service, project.root);
    return {std::move(classified)};
}

}  // namespace plumewise::core::project_apply
