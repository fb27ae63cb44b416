#include "plumewise/core/project_apply/project_update.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include "plumewise/core/lock/lock_error.hpp"
#include "plumewise/core/lock/project_lock.hpp"
#include "plumewise/core/manifest/manifest_error.hpp"
#include "plumewise/core/manifest/manifest_loading.hpp"
#include "plumewise/core/model/errors.hpp"
#include "plumewise/core/project_apply/project_apply.hpp"
#include "plumewise/core/project_apply/request_refusal.hpp"
#include "plumewise/core/resolution/project_dependencies.hpp"
#include "plumewise/core/service/plumewise_service.hpp"

namespace plumewise::core::project_apply {

namespace {

namespace fs = std::filesystem;
using resolution::ProjectDependency;

struct UpdateProject {
    manifest::ProjectManifest manifest;
    std::vector<ProjectDependency> dependencies;
};

UpdateProject load_project(const manifest::ProjectLocation& location) {
    UpdateProject project;
    try {
        project.manifest = manifest::load_project_manifest(location.manifest.path);
    } catch (const manifest::ManifestError& error) {
        throw ServiceError::config(std::string("Failed to load skill-project.toml: ") + error.what());
    }
    if (const auto problem = manifest::describe_manifest_context_problem(project.manifest, location.manifest.context)) {
        throw ServiceError::config("skill-project.toml validation failed: " + *problem);
    }
    try {
        project.dependencies = resolution::load_project_dependencies(project.manifest, location.root);
    } catch (const manifest::ManifestDiscoveryError& error) {
        throw ServiceError::config(std::string("Failed to parse dependencies: ") + error.what());
    }
    return project;
}

/// The dependencies to update, by id: all, or the one named.
std::vector<ProjectDependency> selected_dependencies(std::vector<ProjectDependency> dependencies,
                                                     const std::optional<std::string>& skill_id) {
    if (skill_id) {
        std::erase_if(dependencies, [&](const ProjectDependency& d) { return d.request.skill_id != *skill_id; });
    }
    std::stable_sort(dependencies.begin(), dependencies.end(), [](const ProjectDependency& a, const ProjectDependency& b) {
        return a.request.skill_id < b.request.skill_id;
    });
    return dependencies;
}

lock::ProjectLock load_lock(const fs::path& lock_path) {
    std::error_code ignored;
    if (!fs::exists(lock_path, ignored)) {
        throw ServiceError::config("skills.lock not found. Run 'plumewise project install' first.");
    }
    try {
        return lock::ProjectLock::load(lock_path);
    } catch (const lock::LockError& error) {
        throw ServiceError::config(std::string("Failed to load skills.lock: ") + error.what());
    }
}

std::vector<ChangeRequest> update_requests(const std::vector<ProjectDependency>& dependencies, const lock::ProjectLock& lock,
                                           const UpdateOrigin& update_origin) {
    std::vector<ChangeRequest> requests;
    for (const ProjectDependency& dependency : dependencies) {
        const std::string& id = dependency.request.skill_id;
        const auto entry = std::find_if(lock.skills.begin(), lock.skills.end(),
                                        [&](const lock::ProjectLockedSkillEntry& e) { return e.id == id; });
        if (entry == lock.skills.end()) throw RequestRefusal("Skill '" + id + "' has no locked version to update from");
        requests.push_back({.origin = update_origin(id, dependency.request.origin, entry->resolved.version),
                            .groups = dependency.request.groups,
                            .expected_id = id});
    }
    return requests;
}

}  // namespace

std::optional<ProjectUpdateScope> load_project_update_scope(const manifest::ProjectLocation& project,
                                                           const std::optional<std::string>& skill_id,
                                                           const UpdateOrigin& update_origin) {
    UpdateProject loaded = load_project(project);
    const std::vector<ProjectDependency> dependencies = selected_dependencies(std::move(loaded.dependencies), skill_id);
    if (dependencies.empty()) {
        if (skill_id) throw RequestRefusal("Skill '" + *skill_id + "' is not a declared dependency");
        return std::nullopt;
    }
    const lock::ProjectLock lock = load_lock(project.lock_path);
    return ProjectUpdateScope{.project_root = project.root,
                              .lock_path = project.lock_path,
                              .depth = install_depth_settings(loaded.manifest),
                              .requests = update_requests(dependencies, lock, update_origin)};
}

ClassifiedChanges plan_project_update(const ProjectUpdateScope& scope, service::PlumewiseService& service, bool preview,
                                      bool offline) {
    const PlanningInput planning{.requests = scope.requests,
                                 .install_depth = scope.depth.first,
                                 .skip_transitive = scope.depth.second,
                                 .skills_dir = service.config().storage_path,
                                 .lock_path = scope.lock_path,
                                 .project_root = scope.project_root,
                                 .offline = offline,
                                 .isolated = preview};
    ClassifiedChanges classified = classify_install_changes(planning, service);
    if (preview) prepare_project_apply(classified.plan.apply, scope.project_root, planning.skills_dir);
    return classified;
}

void apply_project_update(ClassifiedChanges plan, service::PlumewiseService& service, const fs::path& project_root) {
    apply_project_plan(std::move(plan.plan.apply), service, project_root);
}

}  // namespace plumewise::core::project_apply
