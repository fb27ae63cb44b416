#include "commands/skill/add_project.hpp"

#include <algorithm>
#include <optional>
#include <system_error>
#include <utility>

#include "commands/skill/add_origin.hpp"
#include "commands/skill/add_output.hpp"
#include "plumewise/cli/config/project_settings.hpp"
#include "plumewise/cli/context/cli_context.hpp"
#include "plumewise/cli/json_boundary/cli_error.hpp"
#include "plumewise/cli/output/line_printer.hpp"
#include "plumewise/cli/validation/skill_folder_validation.hpp"
#include "plumewise/core/manifest/project_location.hpp"
#include "plumewise/core/manifest/manifest_error.hpp"
#include "plumewise/core/manifest/manifest_loading.hpp"
#include "plumewise/core/model/errors.hpp"
#include "plumewise/core/model/project_files.hpp"
#include "plumewise/core/origin_infer/source_text.hpp"
#include "plumewise/framework/files/sorted_listing.hpp"

namespace plumewise::cli::skill {

namespace {

namespace fs = std::filesystem;
using core::origin_infer::AddSourceKind;

struct Project {
    fs::path root;
    core::manifest::ProjectManifest manifest;
};

Project load_project() {
    Project project{.root = service_call([] { return core::manifest::locate_project(current_directory()); }).root,
                    .manifest = {}};
    try {
        project.manifest = core::manifest::load_project_manifest(project.root / core::kProjectManifestFileName);
    } catch (const core::manifest::ManifestError& error) {
        throw CliError::config(std::string("Failed to load skill-project.toml: ") + error.what());
    }
    return project;
}

bool declares(const core::manifest::ProjectManifest& manifest, const std::string& id) {
    return manifest.dependencies && manifest.dependencies->entries.contains(id);
}

[[noreturn]] void refuse_declared(const std::string& id) {
    throw CliError::validation("Skill '" + id + "' is already declared. Use --force to replace it.");
}

/// A repository skill is refused under its whole id and under its last segment.
void refuse_declared_repository_skill(const core::manifest::ProjectManifest& manifest, const std::string& skill) {
    const std::string last = skill.substr(skill.rfind('/') + 1);
    if (declares(manifest, skill) || declares(manifest, last)) refuse_declared(skill);
}

bool has_dependencies(const core::manifest::ProjectManifest& manifest) {
    return manifest.dependencies && !manifest.dependencies->entries.empty();
}

bool is_repository(const core::Origin& origin) { return origin.get_if<core::RepositoryOrigin>() != nullptr; }

std::vector<AddTarget> to_targets(ClassifiedChanges& classified) {
    std::vector<AddTarget> targets;
    for (PlannedChange& change : classified.changes) {
        targets.push_back({std::move(change), classified.plan.refreshed_repositories});
    }
    return targets;
}

std::size_t count_skill_dirs(const fs::path& folder) {
    try {
        return find_skill_dirs_recursive(folder).size();
    } catch (const CliError&) {
        return 0;
    }
}

/// The existence and shape checks of a one-source local folder.
void check_local_folder(const std::string& source) {
    std::error_code error;
    const fs::file_status status = fs::status(source, error);
    if (!fs::exists(status)) throw CliError::invalid_source("Local source does not exist: " + source);
    if (!fs::is_directory(status)) throw CliError::invalid_source("Local source is not a directory or ZIP archive: " + source);
    if (fs::symlink_status(fs::path(source) / "SKILL.md", error).type() != fs::file_type::not_found) {
        validate_skill_folder(source);
        return;
    }
    if (const std::size_t found = count_skill_dirs(source); found > 0) {
        throw CliError::validation("This directory has no SKILL.md at the root but contains " + std::to_string(found) +
                                   " skill(s) in subdirectories. Add them all with: plumewise skill add " + source +
                                   " --recursive");
    }
    throw CliError::validation("No SKILL.md found in " + source +
                               ". A skill directory must contain a SKILL.md file. If this folder has multiple skills "
                               "in subdirectories, use --recursive.");
}

fs::path canonical_or_io(const fs::path& path) {
    std::error_code error;
    fs::path canonical = fs::canonical(path, error);
    if (error) throw CliError::io(core::IoError(error));
    return canonical;
}

/// The sub-folders of `folder` to walk, in byte order of their names: hidden ones are left out
/// and links are not followed.
std::vector<fs::path> walked_subfolders(const fs::path& folder) {
    std::error_code error;
    std::vector<fs::path> folders;
    for (const fs::directory_entry& entry : framework::files::sorted_entries(folder, error)) {
        if (entry.path().filename().native().starts_with('.')) continue;
        std::error_code type_error;
        if (entry.symlink_status(type_error).type() == fs::file_type::directory) folders.push_back(entry.path());
        if (type_error) throw CliError::io(core::IoError(type_error));
    }
    if (error) throw CliError::io(core::IoError(error));
    return folders;
}

bool holds_skill_md(const fs::path& folder) {
    std::error_code ignored;
    return fs::symlink_status(folder / "SKILL.md", ignored).type() != fs::file_type::not_found;
}

}  // namespace

std::vector<fs::path> find_skill_dirs_recursive(const fs::path& root) {
    std::error_code error;
    const fs::file_status status = fs::status(root, error);
    if (!fs::exists(status)) throw CliError::invalid_source("Directory does not exist: " + root.string());
    if (!fs::is_directory(status)) throw CliError::invalid_source("Path is not a directory: " + root.string());
    const fs::path canonical_root = canonical_or_io(root);

    std::vector<fs::path> found;
    // Depth first with each folder's entries in name order, so adds come out alike on every run.
    std::vector<fs::path> pending = {canonical_root};
    while (!pending.empty()) {
        const fs::path folder = std::move(pending.back());
        pending.pop_back();
        if (holds_skill_md(folder)) found.push_back(canonical_or_io(folder));
        const std::vector<fs::path> below = walked_subfolders(folder);
        pending.insert(pending.end(), below.rbegin(), below.rend());
    }
    return found;
}

std::vector<core::Origin> recursive_origins(const SkillAddOptions& options) {
    std::vector<fs::path> folders = find_skill_dirs_recursive(options.source);
    std::error_code ignored;
    if (folders.empty() && fs::is_regular_file(fs::path(options.source) / "SKILL.md", ignored)) {
        folders.push_back(options.source);
    }
    if (folders.empty()) throw CliError::validation("No skill directories found under " + options.source);
    if (!options.lifecycle.json) {
        print_line("Found " + std::to_string(folders.size()) + " skill(s) in directory " + options.source);
    }
    std::vector<core::Origin> origins;
    for (const fs::path& folder : folders) {
        validate_skill_folder(folder);
        origins.push_back(core::LocalOrigin{canonical_or_io(folder), options.editable});
    }
    return origins;
}

std::vector<AddTarget> plan_project_add(const AddPlanInput& input, core::service::PlumewiseService& service,
                                        const AddSeams& seams) {
    const Project project = load_project();
    const auto [depth, skip_transitive] = install_depth_settings(project.manifest);
    if (!input.force) {
        for (const core::Origin& origin : input.origins) {
            if (const auto* repository = origin.get_if<core::RepositoryOrigin>()) {
                refuse_declared_repository_skill(project.manifest, repository->skill);
            }
        }
    }

    PlanningInput planning{.install_depth = depth,
                           .skip_transitive = skip_transitive,
                           .skills_dir = service.config().storage_path,
                           .lock_path = project.root / core::kLockFileName,
                           .project_root = project.root,
                           .offline = input.offline};
    for (const core::Origin& origin : input.origins) {
        const auto* repository = origin.get_if<core::RepositoryOrigin>();
        planning.requests.push_back({.origin = origin,
                                     .groups = input.groups,
                                     .expected_id = repository ? std::optional(repository->skill) : std::nullopt});
    }
    // An isolated first pass lets the "already declared" refusal come before anything is fetched.
    const bool guard_pass = has_dependencies(project.manifest) && !input.force &&
                            !std::all_of(input.origins.begin(), input.origins.end(), is_repository);
    planning.isolated = input.dry_run || guard_pass;
    ClassifiedChanges classified = classify_install_changes(planning, service);
    if (!input.force) {
        for (const PlannedChange& change : classified.changes) {
            if (declares(project.manifest, change.id)) refuse_declared(change.id);
        }
    }
    if (input.dry_run) {
        prepare_change_plan(planning.skills_dir, project.root, classified.plan);
        return to_targets(classified);
    }
    if (planning.isolated) {
        planning.isolated = false;
        classified = classify_install_changes(planning, service);
    }
    std::vector<AddTarget> targets = to_targets(classified);
    if (seams.between_plan_and_apply) seams.between_plan_and_apply();
    try {
        apply_change_plan(std::move(classified.plan), service, project.root, seams.apply);
    } catch (const core::ServiceError& error) {
        throw CliError::service(error);
    }
    return targets;
}

void add_to_project(const SkillAddOptions& options, const AddSourceKind& kind, const AddSeams& seams) {
    core::service::PlumewiseService& service = *options.context->service(options.scope.skills_dir, options.scope.global);
    const AddPlanInput base{.origins = {},
                            .groups = options.group ? std::vector<std::string>{*options.group} : std::vector<std::string>{},
                            .force = options.force,
                            .offline = options.offline,
                            .dry_run = options.lifecycle.dry_run};
    if (options.recursive) {
        AddPlanInput input = base;
        input.origins = recursive_origins(options);
        print_recursive_add(options, plan_project_add(input, service, seams), service);
        return;
    }
    if (kind.kind == AddSourceKind::Kind::LocalFolder) check_local_folder(options.source);
    if (kind.kind == AddSourceKind::Kind::Registry && !options.force) {
        // Refused before the repositories are searched: the declaration alone decides it.
        refuse_declared_repository_skill(load_project().manifest,
                                         core::origin_infer::split_skill_reference(kind.source).first);
    }
    AddPlanInput input = base;
    input.origins = {infer_add_origin(options, kind, *options.context)};
    std::vector<AddTarget> targets = plan_project_add(input, service, seams);
    if (targets.empty()) throw CliError::config("Add planning produced no selected skill");
    print_single_add(options, targets.back(), service);
}

}  // namespace plumewise::cli::skill
