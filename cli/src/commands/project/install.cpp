// `project install`: the option checks, the project and its bundles, the selected groups, the
// plan pinned to skills.lock, then the dry run or the leased apply, as text or one JSON record.

#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "commands/common/change_plan.hpp"
#include "commands/project/declarations.hpp"
#include "commands/project/install.hpp"
#include "commands/project/install_apply.hpp"
#include "commands/project/install_bundles.hpp"
#include "commands/project/install_global.hpp"
#include "commands/project/install_plan.hpp"
#include "plumewise/cli/config/project_settings.hpp"
#include "plumewise/cli/config/service_configuration.hpp"
#include "plumewise/cli/context/cli_context.hpp"
#include "plumewise/cli/json_boundary/cli_error.hpp"
#include "plumewise/cli/output/install_result.hpp"
#include "plumewise/cli/output/line_printer.hpp"
#include "plumewise/core/lock/lock_error.hpp"
#include "plumewise/core/manifest/dependency_recording.hpp"
#include "plumewise/core/manifest/manifest_discovery.hpp"
#include "plumewise/core/manifest/project_location.hpp"
#include "plumewise/core/manifest/manifest_error.hpp"
#include "plumewise/core/manifest/manifest_loading.hpp"
#include "plumewise/core/model/errors.hpp"
#include "plumewise/core/placement/fetched_skill.hpp"

namespace plumewise::cli::project {

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kMaxDepth = 4294967295;

void check_options(const ProjectInstallOptions& options) {
    if (options.lifecycle.reindex && options.lifecycle.no_reindex) {
        throw CliError::validation("--reindex and --no-reindex cannot be used together");
    }
    if (options.lifecycle.reindex && options.offline) {
        throw CliError::validation("--offline and --reindex cannot be used together");
    }
    if (options.only && options.without) throw CliError::validation("--only and --without cannot be used together");
}

/// The depth arrives signed: below 1 is refused like 0, so that -1 never narrows to a huge depth.
std::optional<std::uint32_t> checked_depth(const std::optional<std::int64_t>& depth) {
    if (!depth) return std::nullopt;
    if (*depth < 1 || *depth > kMaxDepth) {
        throw CliError::invalid_depth("Depth must be between 1 and 4294967295. Use --depth 1 for roots only.");
    }
    return static_cast<std::uint32_t>(*depth);
}

core::manifest::ProjectManifest load_manifest(const core::manifest::ManifestLocation& location) {
    core::manifest::ProjectManifest manifest;
    try {
        manifest = core::manifest::load_project_manifest(location.path);
    } catch (const core::manifest::ManifestError& error) {
        throw CliError::config(std::string("Failed to load skill-project.toml: ") + error.what());
    }
    if (const auto problem = core::manifest::describe_manifest_context_problem(manifest, location.context)) {
        throw CliError::config("skill-project.toml validation failed: " + *problem);
    }
    return manifest;
}

std::vector<ProjectDependency> load_dependencies(const core::manifest::ProjectManifest& manifest,
                                                 const fs::path& project_root) {
    try {
        return core::project_apply::load_project_dependencies(manifest, project_root);
    } catch (const core::manifest::ManifestDiscoveryError& error) {
        throw CliError::config(std::string("Failed to parse dependencies: ") + error.what());
    }
}

std::optional<core::lock::ProjectLock> load_lock(const fs::path& lock_path) {
    std::error_code ignored;
    if (!fs::exists(lock_path, ignored)) return std::nullopt;
    try {
        return core::lock::ProjectLock::load(lock_path);
    } catch (const core::lock::LockError& error) {
        throw CliError::config(std::string("Failed to load lock file: ") + error.what());
    }
}

/// A service on fresh skills and content-cache folders, so that an online dry run fetches
/// nothing into the real ones; the folders go when it does.
class IsolatedService {
public:
    explicit IsolatedService(const core::service::PlumewiseService& main) {
        core::service::ServiceConfig config = main.config();
        config.storage_path = skills_.path();
        config.watch_paths = {skills_.path()};
        config.cache_dir = cache_.path();
        try {
            service_.emplace(core::service::PlumewiseService::create(std::move(config)));
            service_->attach_repository_manager(main.repository_manager());
            service_->initialize();
        } catch (const core::ServiceError& error) {
            throw CliError::service(error);
        }
    }

    core::service::PlumewiseService& service() { return *service_; }

private:
    static core::placement::FetchWorkspace folder() {
        try {
            return core::placement::FetchWorkspace::create();
        } catch (const core::ServiceError& error) {
            throw CliError::service(error);
        }
    }

    core::placement::FetchWorkspace skills_ = folder();
    core::placement::FetchWorkspace cache_ = folder();
    std::optional<core::service::PlumewiseService> service_;
};

struct PlanSettings {
    fs::path project_root;
    fs::path lock_path;
    std::uint32_t install_depth = 5;
    bool skip_transitive = false;
};

/// The groups, the lock and the plan; an empty selection plans nothing.
InstallPlan plan_install(const ProjectInstallOptions& options, const std::vector<ProjectDependency>& declared,
                         const PlanSettings& settings, core::service::PlumewiseService& resolver) {
    std::vector<ProjectDependency> selected = select_dependency_groups(declared, options.only, options.without);
    if (selected.empty()) return {};
    const std::optional<core::lock::ProjectLock> lock = load_lock(settings.lock_path);
    return plan_project_install({.selected = std::move(selected),
                                 .project_root = settings.project_root,
                                 .lock = lock ? &*lock : nullptr,
                                 .install_depth = settings.install_depth,
                                 .skip_transitive = settings.skip_transitive,
                                 .offline = options.offline,
                                 .exactly_locked = options.lock},
                                resolver);
}

void install_project(const ProjectInstallOptions& options, const InstallSeams& seams) {
    check_options(options);
    const bool json = options.lifecycle.json;
    if (!json) {
        print_line("Installing skills...");
        print_line("");
    }
    const std::optional<std::uint32_t> depth = checked_depth(options.depth);
    const core::manifest::ProjectLocation project =
        service_call([] { return core::manifest::locate_project(current_directory()); });
    const core::manifest::ManifestLocation& location = project.manifest;
    const fs::path& project_root = project.root;
    const fs::path& lock_path = project.lock_path;
    std::error_code ignored;
    if (options.lock && !fs::exists(lock_path, ignored)) {
        throw CliError::config("skills.lock not found. Run 'plumewise project install' first to create it.");
    }
    const fs::path skills_dir =
        options.scope.skills_dir ? *options.scope.skills_dir : resolve_scope_skills_directory(false);
    std::vector<BundleMemberRecord> bundle_members = bundle_members_for_install(project_root, skills_dir, options.lock);

    core::service::PlumewiseService& service = *options.context->service(options.scope.skills_dir, false);
    std::optional<IsolatedService> isolated;
    if (options.lifecycle.dry_run && !options.offline) isolated.emplace(service);

    const core::manifest::ProjectManifest manifest = load_manifest(location);
    const std::vector<ProjectDependency> declared = load_dependencies(manifest, project_root);
    const auto [configured_depth, skip_transitive] = install_depth_settings(manifest);

    InstallPlan plan;
    try {
        plan = plan_install(options, declared,
                            {.project_root = project_root,
                             .lock_path = lock_path,
                             .install_depth = depth.value_or(configured_depth),
                             .skip_transitive = skip_transitive},
                            isolated ? isolated->service() : service);
    } catch (const CliError&) {
        if (!json) print_line("skills.lock was not modified");
        throw;
    }

    check_individual_bundle_members(plan.apply.items, bundle_members);
    const InstallRun run{.options = options,
                         .project_root = project_root,
                         .skills_dir = service.config().storage_path,
                         .bundle_members = std::move(bundle_members),
                         .targets = install_targets(plan, service)};
    if (options.lifecycle.dry_run) {
        print_install_dry_run(run, plan);
        return;
    }
    apply_project_install(run, std::move(plan), service, seams);
}

}  // namespace

void run_project_install(const ProjectInstallOptions& options, const InstallSeams& seams) {
    try {
        if (options.scope.global) {
            if (options.scope.skills_dir) {
                throw CliError::validation("--global and --skills-dir cannot be used together");
            }
            install_global(options);
        } else {
            install_project(options, seams);
        }
    } catch (const std::exception& error) {
        if (options.lifecycle.json) {
            print_install_result(
                InstallJsonResult::blocked(options.scope.global, options.lifecycle.dry_run, error.what()));
        }
        throw;
    }
}

void project_install_command(const ProjectInstallOptions& options) { run_project_install(options, {}); }

}  // namespace plumewise::cli::project
