/*
 * Turns one install request for a project into a plan, then previews or applies it. The manifest
 * yields the declared dependencies and depth settings, the lock feeds the planner, and the plan is
 * checked against the bundle members collected at the start. A dry run ends after the apply's own
 * checks; a real run hands the plan and the bundle members to the apply step. An online dry run
 * plans through a throwaway service, while the targets and the final checks use the caller's
 * service in both modes.
 */
#include "plumewise/core/project_apply/project_install.hpp"

#include <memory>
#include <system_error>
#include <utility>

#include "plumewise/core/manifest/manifest_loading.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/model/scoped_skill_path.hpp"
#include "plumewise/core/placement/fetched_skill.hpp"
#include "plumewise/core/project_apply/apply_checks.hpp"
#include "plumewise/core/project_apply/change_plan.hpp"
#include "plumewise/core/project_apply/project_apply.hpp"
#include "plumewise/core/project_apply/request_refusal.hpp"
#include "plumewise/core/service/plumewise_service.hpp"
#include "project_apply/install_apply.hpp"

namespace plumewise::core::project_apply {

namespace {

namespace fs = std::filesystem;

// Loading and context validation are separate steps: a manifest that loads can still be refused
// for its location's context, and that refusal is a config error carrying the described problem.
manifest::ProjectManifest load_manifest(const manifest::ManifestLocation& location) {
    manifest::ProjectManifest manifest =
        with_context("Failed to load skill-project.toml: ", [&] { return manifest::load_project_manifest(location.path); });
    if (const auto problem = manifest::describe_manifest_context_problem(manifest, location.context)) {
        throw ServiceError::config("skill-project.toml validation failed: " + *problem);
    }
    return manifest;
}

std::vector<ProjectDependency> load_dependencies(const manifest::ProjectManifest& manifest, const fs::path& project_root) {
    return with_context("Failed to parse dependencies: ",
                        [&] { return resolution::load_project_dependencies(manifest, project_root); });
}

/// The lock as planning reads it, shared with the other readers of its text; none without one.
std::shared_ptr<const lock::ProjectLock> load_lock(const fs::path& lock_path) {
    std::error_code ignored;
    if (!fs::exists(lock_path, ignored)) return nullptr;
    return with_context("Failed to load lock file: ", [&] { return lock::ProjectLock::load_shared(lock_path); });
}

/// A service on fresh skills and content-cache folders, so that an online dry run fetches
/// nothing into the real ones; the folders go when it does.
class IsolatedService {
public:
    explicit IsolatedService(const service::PlumewiseService& main) {
        // Works on a copy of the configuration, so redirecting the storage, watch and cache paths
        // leaves the main service's settings alone. The repository manager comes from the main
        // service and is attached before initialize() runs.
        service::ServiceConfig config = main.config();
        config.storage_path = skills_.path();
        config.watch_paths = {skills_.path()};
        config.cache_dir = cache_.path();
        service_.emplace(service::PlumewiseService::create(std::move(config)));
        service_->attach_repository_manager(main.repository_manager());
        service_->initialize();
    }

    service::PlumewiseService& service() { return *service_; }

private:
    // Both folders are declared before service_, so they exist when the constructor reads their
    // paths and, as members are destroyed in reverse order, they outlive the service that works in
    // them.
    placement::FetchWorkspace skills_ = placement::FetchWorkspace::create();
    placement::FetchWorkspace cache_ = placement::FetchWorkspace::create();
    std::optional<service::PlumewiseService> service_;
};

/// The groups and the plan; an empty selection plans nothing.
InstallPlan plan_selected(const ProjectInstallRequest& request, const std::vector<ProjectDependency>& declared,
                          std::pair<std::uint32_t, bool> depth, const lock::ProjectLock* lock,
                          service::PlumewiseService& resolver) {
    std::vector<ProjectDependency> selected = select_dependency_groups(declared, request.only, request.without);
    if (selected.empty()) return {};
    return plan_dependency_install({.selected = std::move(selected),
                                    .project_root = request.project.root,
                                    .lock = lock,
                                    .install_depth = depth.first,
                                    .skip_transitive = depth.second,
                                    .offline = request.offline,
                                    .exactly_locked = request.exactly_locked},
                                   resolver);
}

/// The bundles are installed before the individual skills, so the skills that stay, the planned
/// ones and the members of the bundles to install are checked together first.
void check_install_folders_apart(const InstallPlan& plan, const lock::ProjectLock* lock,
                                 const std::vector<BundleMemberRecord>& bundle_members) {
    // The ids are string views, so the records they point into must stay unchanged until the check
    // has run.
    std::vector<std::string_view> ids = planned_skill_ids(plan.apply, lock);
    for (const BundleMemberRecord& member : bundle_members) ids.push_back(member.member_id);
    model::refuse_skill_inside_skill(std::move(ids));
}

}  // namespace

ProjectInstallResult install_project_skills(const ProjectInstallRequest& request,
                                            const std::function<service::PlumewiseService&()>& service_source,
                                            const InstallSeams& seams) {
    const fs::path& project_root = request.project.root;
    // Runs before service_source() is called, so a refusal here comes before a service is asked
    // for.
    std::vector<BundleMemberRecord> bundle_members =
        bundle_members_for_install(project_root, request.bundle_skills_dir, request.exactly_locked);

    service::PlumewiseService& service = service_source();
    std::optional<IsolatedService> isolated;
    if (request.dry_run && !request.offline) isolated.emplace(service);

    const manifest::ProjectManifest manifest = load_manifest(request.project.manifest);
    const std::vector<ProjectDependency> declared = load_dependencies(manifest, project_root);
    auto depth = install_depth_settings(manifest);
    // depth is the pair of install depth and skip-transitive flag. A requested depth replaces only
    // the number: {5, false} with a request for 2 becomes {2, false}, and the manifest's flag
    // still counts.
    if (request.depth) depth.first = *request.depth;

    InstallPlan plan;
    std::shared_ptr<const lock::ProjectLock> lock;
    try {
        lock = load_lock(request.project.lock_path);
        plan = plan_selected(request, declared, depth, lock.get(), isolated ? isolated->service() : service);
    } catch (const ServiceError&) {
        // The callback is optional and hears of failures from loading the lock and from planning,
        // not of manifest or dependency errors raised earlier. The rethrow keeps the original
        // exception for the caller.
        if (request.planning_failed) request.planning_failed();
        throw;
    } catch (const RequestRefusal&) {
        if (request.planning_failed) request.planning_failed();
        throw;
    }

    // Both checks stand before the dry-run branch, so a preview is refused for the same reasons as
    // an install.
    check_individual_bundle_members(plan.apply.items, bundle_members);
    check_install_folders_apart(plan, lock.get(), bundle_members);
    ProjectInstallResult result{.targets = install_targets(plan, service), .applied = std::nullopt};
    // Taken from the caller's service even when planning was isolated, so a preview is checked
    // against the folder a real install would change.
    const fs::path skills_dir = service.config().storage_path;
    if (request.dry_run) {
        prepare_project_apply(plan.apply, project_root, skills_dir);
        return result;
    }
    result.applied = apply_install_plan({.project_root = project_root,
                                         .skills_dir = skills_dir,
                                         .bundle_members = std::move(bundle_members),
                                         .exactly_locked = request.exactly_locked},
                                        std::move(plan), service, seams);
    return result;
}

}  // namespace plumewise::core::project_apply
