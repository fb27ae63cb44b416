/*
 * Adds skills to a project by classifying the requested origins into planned changes and then
 * applying the plan. Unless forced, ids that are already declared are refused at two points:
 * repository skills straight from the request, others once planning has revealed their id. A dry
 * run stops after preparing the apply. A real run may plan twice, first isolated for the refusal
 * check and then in earnest.
 */
#include "plumewise/core/project_apply/project_add.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "plumewise/core/manifest/manifest_loading.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/model/project_files.hpp"
#include "plumewise/core/project_apply/project_apply.hpp"
#include "plumewise/core/project_apply/request_refusal.hpp"
#include "plumewise/core/service/plumewise_service.hpp"

namespace plumewise::core::project_apply {

namespace {

namespace fs = std::filesystem;

manifest::ProjectManifest load_manifest(const fs::path& project_root) {
    return with_context("Failed to load skill-project.toml: ", [&] { return manifest::load_project_manifest(project_root / model::kProjectManifestFileName); });
}

bool declares(const manifest::ProjectManifest& manifest, const std::string& id) {
    return manifest.dependencies && manifest.dependencies->entries.contains(id);
}

[[noreturn]] void refuse_declared(const std::string& id) {
    throw RequestRefusal("Skill '" + id + "' is already declared. Use --force to replace it.");
}

/// A repository skill is refused under its whole id and under its last segment.
void refuse_declared_in(const manifest::ProjectManifest& manifest, const std::string& skill) {
    // `a/b/c` gives `c`. Without a slash, `rfind` returns `npos` and adding 1 wraps to 0, so the
    // whole id is used.
    const std::string last = skill.substr(skill.rfind('/') + 1);
    if (declares(manifest, skill) || declares(manifest, last)) refuse_declared(skill);
}

bool has_dependencies(const manifest::ProjectManifest& manifest) {
    return manifest.dependencies && !manifest.dependencies->entries.empty();
}

bool is_repository(const model::Origin& origin) { return origin.get_if<model::RepositoryOrigin>() != nullptr; }

// Moves the changes out of `classified` but leaves its plan intact, so the plan can still be
// applied afterwards. Each target gets its own copy of the refreshed repositories.
std::vector<ProjectAddTarget> to_targets(ClassifiedChanges& classified) {
    std::vector<ProjectAddTarget> targets;
    for (PlannedChange& change : classified.changes) {
        targets.push_back({std::move(change), classified.plan.refreshed_repositories});
    }
    return targets;
}

PlanningInput planning_of(const ProjectAddRequest& request, const manifest::ProjectManifest& manifest,
                          const service::PlumewiseService& service) {
    const auto [depth, skip_transitive] = install_depth_settings(manifest);
    PlanningInput planning{.install_depth = depth,
                           .skip_transitive = skip_transitive,
                           .skills_dir = service.config().storage_path,
                           .lock_path = request.project_root / model::kLockFileName,
                           .project_root = request.project_root,
                           .offline = request.offline};
    for (const model::Origin& origin : request.origins) {
        const auto* repository = origin.get_if<model::RepositoryOrigin>();
        // Only a repository origin states its skill id in advance, so only then is there an
        // expected id to pass on.
        planning.requests.push_back({.origin = origin,
                                     .groups = request.groups,
                                     .expected_id = repository ? std::optional(repository->skill) : std::nullopt,
                                     .new_source = install::NewSource::Project});
    }
    // An isolated first pass lets the "already declared" refusal come before anything is fetched.
    const bool guard_pass = has_dependencies(manifest) && !request.force &&
                            !std::all_of(request.origins.begin(), request.origins.end(), is_repository);
    planning.isolated = request.dry_run || guard_pass;
    return planning;
}

}  // namespace

std::vector<ProjectAddTarget> add_project_skills(const ProjectAddRequest& request, service::PlumewiseService& service,
                                                 const AddSeams& seams) {
    const manifest::ProjectManifest manifest = load_manifest(request.project_root);
    // Repository skills name their id in the request, so they can be refused before any planning.
    if (!request.force) {
        for (const model::Origin& origin : request.origins) {
            if (const auto* repository = origin.get_if<model::RepositoryOrigin>()) refuse_declared_in(manifest, repository->skill);
        }
    }
    PlanningInput planning = planning_of(request, manifest, service);
    ClassifiedChanges classified = classify_install_changes(planning, service);
    // Catches origins whose id is known only after classification, such as a local folder that
    // turns out to hold a declared skill.
    if (!request.force) {
        for (const PlannedChange& change : classified.changes) {
            if (declares(manifest, change.id)) refuse_declared(change.id);
        }
    }
    if (request.dry_run) {
        // Prepares the same plan that a real run would apply, so problems found in preparation
        // also surface in a dry run.
        prepare_project_apply(classified.plan.apply, request.project_root, planning.skills_dir);
        return to_targets(classified);
    }
    // The isolated result served only the refusal check. It is replaced by a normal pass, whose
    // plan is the one reported and applied.
    if (planning.isolated) {
        planning.isolated = false;
        classified = classify_install_changes(planning, service);
    }
    // Targets are collected before the plan is moved into the apply, and they are returned only if
    // the apply does not throw.
    std::vector<ProjectAddTarget> targets = to_targets(classified);
    if (seams.between_plan_and_apply) seams.between_plan_and_apply();
    apply_project_plan(std::move(classified.plan.apply), service, request.project_root, nullptr, seams.apply);
    return targets;
}

void refuse_declared_repository_skill(const fs::path& project_root, const std::string& skill) {
    refuse_declared_in(load_manifest(project_root), skill);
}

}  // namespace plumewise::core::project_apply
