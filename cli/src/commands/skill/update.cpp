// `skill update`: the option checks in their fixed order, then the project's dependencies (or
// the one named) planned against skills.lock with their update controls, previewed or applied.

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "commands/common/change_call.hpp"
#include "commands/index/post_change_reindex.hpp"
#include "commands/skill/declarations.hpp"
#include "commands/skill/update_global.hpp"
#include "commands/skill/update_output.hpp"
#include "commands/skill/update_strategy.hpp"
#include "plumewise/cli/config/project_settings.hpp"
#include "plumewise/cli/context/cli_context.hpp"
#include "plumewise/cli/json_boundary/cli_error.hpp"
#include "plumewise/cli/output/line_printer.hpp"
#include "plumewise/core/lock/lock_error.hpp"
#include "plumewise/core/lock/project_lock.hpp"
#include "plumewise/core/manifest/manifest_discovery.hpp"
#include "plumewise/core/manifest/project_location.hpp"
#include "plumewise/core/manifest/manifest_error.hpp"
#include "plumewise/core/manifest/manifest_loading.hpp"
#include "plumewise/core/model/errors.hpp"
#include "plumewise/core/model/project_files.hpp"
#include "plumewise/core/model/version_requirement.hpp"
#include "plumewise/core/project_apply/change_plan.hpp"
#include "plumewise/core/project_apply/project_apply.hpp"
#include "plumewise/core/resolution/project_dependencies.hpp"

namespace plumewise::cli::skill {

namespace {

namespace fs = std::filesystem;
using core::project_apply::ChangeRequest;
using core::project_apply::ClassifiedChanges;
using core::project_apply::PlanningInput;
using core::resolution::ProjectDependency;

bool known_strategy(const std::string& strategy) {
    return strategy == "latest" || strategy == "patch" || strategy == "minor" || strategy == "major";
}

void check_to_version(const SkillUpdateOptions& options) {
    if (!options.skill_id) throw CliError::validation("--to-version requires one SKILL_ID");
    if (options.strategy_given) throw CliError::validation("--to-version cannot be combined with --strategy");
    std::optional<std::string> exact;
    try {
        exact = core::exact_version_of_requirement(core::parse_version_requirement(*options.to_version));
    } catch (const core::VersionError& error) {
        throw CliError::validation(std::string("Invalid --to-version: ") + error.what());
    }
    if (!exact) throw CliError::validation("--to-version requires an exact semantic version such as 1.2.3");
}

/// The checks before anything is read.
void check_options(const SkillUpdateOptions& options) {
    // Straight to standard error, so that it is seen in JSON mode as well.
    if (options.source) print_remark_line(format_warning_line("--source is deprecated; use --repository"));
    const std::optional<std::string> repository = check_source_repository_alias(options);
    if (options.check && options.lifecycle.dry_run) {
        throw CliError::validation("--check and --dry-run are mutually exclusive");
    }
    if (options.offline && options.lifecycle.reindex) {
        throw CliError::validation("--offline and --reindex cannot be used together");
    }
    if (!known_strategy(options.strategy)) {
        throw CliError::validation("Invalid strategy: " + options.strategy + ". Use: latest, patch, minor, major");
    }
    if (options.to_version) {
        check_to_version(options);
    } else if (repository && !options.skill_id) {
        throw CliError::validation("--repository requires one SKILL_ID");
    } else if (options.strategy_given && !options.skill_id) {
        throw CliError::validation("--strategy requires one SKILL_ID");
    }
    if (options.scope.global && options.scope.skills_dir) {
        throw CliError::validation("--global and --skills-dir cannot be combined");
    }
    if (options.lifecycle.reindex && options.lifecycle.no_reindex) {
        throw CliError::validation("--reindex and --no-reindex cannot be used together");
    }
}

struct UpdateProject {
    fs::path root;
    core::manifest::ProjectManifest manifest;
    std::vector<ProjectDependency> dependencies;
};

UpdateProject load_project() {
    const core::manifest::ProjectLocation located =
        service_call([] { return core::manifest::locate_project(current_directory()); });
    const core::manifest::ManifestLocation& location = located.manifest;
    UpdateProject project{.root = located.root, .manifest = {}, .dependencies = {}};
    try {
        project.manifest = core::manifest::load_project_manifest(location.path);
    } catch (const core::manifest::ManifestError& error) {
        throw CliError::config(std::string("Failed to load skill-project.toml: ") + error.what());
    }
    if (const auto problem = core::manifest::describe_manifest_context_problem(project.manifest, location.context)) {
        throw CliError::config("skill-project.toml validation failed: " + *problem);
    }
    try {
        project.dependencies = core::resolution::load_project_dependencies(project.manifest, project.root);
    } catch (const core::manifest::ManifestDiscoveryError& error) {
        throw CliError::config(std::string("Failed to parse dependencies: ") + error.what());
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

core::lock::ProjectLock load_lock(const fs::path& lock_path) {
    std::error_code ignored;
    if (!fs::exists(lock_path, ignored)) {
        throw CliError::config("skills.lock not found. Run 'plumewise project install' first.");
    }
    try {
        return core::lock::ProjectLock::load(lock_path);
    } catch (const core::lock::LockError& error) {
        throw CliError::config(std::string("Failed to load skills.lock: ") + error.what());
    }
}

std::vector<ChangeRequest> update_requests(const std::vector<ProjectDependency>& dependencies,
                                           const core::lock::ProjectLock& lock, const SkillUpdateOptions& options) {
    std::vector<ChangeRequest> requests;
    for (const ProjectDependency& dependency : dependencies) {
        const std::string& id = dependency.request.skill_id;
        const auto entry = std::find_if(lock.skills.begin(), lock.skills.end(),
                                        [&](const core::lock::ProjectLockedSkillEntry& e) { return e.id == id; });
        if (entry == lock.skills.end()) {
            throw CliError::validation("Skill '" + id + "' has no locked version to update from");
        }
        try {
            requests.push_back({.origin = resolve_update_strategy(dependency.request.origin, entry->resolved.version, options),
                                .groups = dependency.request.groups,
                                .expected_id = id});
        } catch (const UpdateStrategyError& error) {
            throw CliError::validation("Cannot update '" + id + "': " + error.what());
        }
    }
    return requests;
}

std::size_t updated_count(const std::vector<PlannedChange>& changes) {
    return static_cast<std::size_t>(
        std::count_if(changes.begin(), changes.end(), [](const PlannedChange& c) { return !c.changes.empty(); }));
}

void preview(const SkillUpdateOptions& options, const ClassifiedChanges& classified, const PlanningInput& planning) {
    service_call([&] {
        core::project_apply::prepare_project_apply(classified.plan.apply, planning.project_root, planning.skills_dir);
    });
    if (options.lifecycle.json) {
        print_update_result(classified.changes, true, classified.plan.refreshed_repositories,
                            LifecycleIndexResult::preview_skipped());
        return;
    }
    describe_update_plan(classified.changes);
    print_line(format_info_line("No changes were applied"));
}

void apply(const SkillUpdateOptions& options, ClassifiedChanges classified, const PlanningInput& planning,
           core::service::PlumewiseService& service) {
    const bool json = options.lifecycle.json;
    if (!json) {
        print_line("Updating skills...");
        print_line("");
        describe_update_plan(classified.changes);
    }
    const std::vector<std::string> refreshed = classified.plan.refreshed_repositories;
    service_call([&] {
        core::project_apply::apply_project_plan(std::move(classified.plan.apply), service, planning.project_root);
    });
    const LifecycleIndexResult indexing = index::auto_reindex_after_change(
        "update", service,
        index::ReindexRequest{.reindex = options.lifecycle.reindex,
                       .skip = options.lifecycle.no_reindex || options.offline,
                       .auto_reindex = auto_reindex_enabled()});
    if (json) {
        print_update_result(classified.changes, false, refreshed, indexing);
        return;
    }
    const std::size_t count = updated_count(classified.changes);
    print_line("");
    print_line(format_ok_line("Updated " + std::to_string(count) + " skill(s)"));
    if (count > 0) print_line("   Updated skills.lock");
    for (const std::string& name : refreshed) print_line("   Refreshed repository metadata: " + name);
    index::print_reindex_outcome(indexing);
}

void update_project(const SkillUpdateOptions& options) {
    const UpdateProject project = load_project();
    const std::vector<ProjectDependency> dependencies = selected_dependencies(project.dependencies, options.skill_id);
    if (dependencies.empty()) {
        if (options.skill_id) throw CliError::validation("Skill '" + *options.skill_id + "' is not a declared dependency");
        print_line(format_info_line("No skills to update"));
        return;
    }
    const fs::path lock_path = project.root / core::kLockFileName;
    const core::lock::ProjectLock lock = load_lock(lock_path);
    std::vector<ChangeRequest> requests = update_requests(dependencies, lock, options);

    core::service::PlumewiseService& service = *options.context->service(options.scope.skills_dir, false);
    const auto [depth, skip_transitive] = core::project_apply::install_depth_settings(project.manifest);
    const bool previewing = options.check || options.lifecycle.dry_run;
    const PlanningInput planning{.requests = std::move(requests),
                                 .install_depth = depth,
                                 .skip_transitive = skip_transitive,
                                 .skills_dir = service.config().storage_path,
                                 .lock_path = lock_path,
                                 .project_root = project.root,
                                 .offline = options.offline,
                                 .isolated = previewing};
    ClassifiedChanges classified =
        service_call([&] { return core::project_apply::classify_install_changes(planning, service); });
    if (previewing) {
        preview(options, classified, planning);
        return;
    }
    apply(options, std::move(classified), planning, service);
}

}  // namespace

void skill_update_command(const SkillUpdateOptions& options) {
    check_options(options);
    if (options.scope.global) {
        update_global_skills(options);
        return;
    }
    update_project(options);
}

}  // namespace plumewise::cli::skill
