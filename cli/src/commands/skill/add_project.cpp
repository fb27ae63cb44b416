#include "commands/skill/add_project.hpp"

#include <optional>
#include <system_error>
#include <utility>

#include "commands/common/change_call.hpp"
#include "commands/skill/add_origin.hpp"
#include "commands/skill/add_output.hpp"
#include "plumewise/cli/config/project_settings.hpp"
#include "plumewise/cli/context/cli_context.hpp"
#include "plumewise/cli/json_boundary/cli_error.hpp"
#include "plumewise/cli/output/line_printer.hpp"
#include "commands/skill/skill_folder_validation.hpp"
#include "plumewise/core/manifest/project_location.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/origin_infer/source_text.hpp"
#include "plumewise/foundation/files/sorted_listing.hpp"

namespace plumewise::cli::skill {

namespace {

namespace fs = std::filesystem;
using core::origin_infer::AddSourceKind;

fs::path project_root() {
    return core::manifest::locate_project(current_directory()).root;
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
    for (const fs::directory_entry& entry : foundation::files::sorted_entries(folder, error)) {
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

std::vector<core::model::Origin> recursive_origins(const SkillAddOptions& options) {
    std::vector<fs::path> folders = find_skill_dirs_recursive(options.source);
    std::error_code ignored;
    if (folders.empty() && fs::is_regular_file(fs::path(options.source) / "SKILL.md", ignored)) {
        folders.push_back(options.source);
    }
    if (folders.empty()) throw CliError::validation("No skill directories found under " + options.source);
    if (!options.lifecycle.json) {
        print_line("Found " + std::to_string(folders.size()) + " skill(s) in directory " + options.source);
    }
    std::vector<core::model::Origin> origins;
    for (const fs::path& folder : folders) {
        validate_skill_folder(folder);
        origins.push_back(core::model::LocalOrigin{canonical_or_io(folder), options.editable});
    }
    return origins;
}

void add_to_project(const SkillAddOptions& options, const AddSourceKind& kind,
                    const core::project_apply::AddSeams& seams) {
    core::service::PlumewiseService& service = *options.context->service(options.scope.skills_dir, options.scope.global);
    const core::project_apply::ProjectAddRequest base{
        .project_root = {},
        .origins = {},
        .groups = options.group ? std::vector<std::string>{*options.group} : std::vector<std::string>{},
        .force = options.force,
        .offline = options.offline,
        .dry_run = options.lifecycle.dry_run};
    const auto add = [&](std::vector<core::model::Origin> origins) {
        core::project_apply::ProjectAddRequest request = base;
        request.project_root = project_root();
        request.origins = std::move(origins);
        return change_call([&] { return core::project_apply::add_project_skills(request, service, seams); });
    };
    if (options.recursive) {
        print_recursive_add(options, add(recursive_origins(options)), service);
        return;
    }
    if (kind.kind == AddSourceKind::Kind::LocalFolder) check_local_folder(options.source);
    if (kind.kind == AddSourceKind::Kind::Registry && !options.force) {
        // Refused before the repositories are searched: the declaration alone decides it.
        const fs::path root = project_root();
        change_call([&] {
            core::project_apply::refuse_declared_repository_skill(
                root, core::origin_infer::split_skill_reference(kind.source).first);
        });
    }
    const std::vector<core::project_apply::ProjectAddTarget> targets =
        add({infer_add_origin(options, kind, *options.context)});
    if (targets.empty()) throw CliError::config("Add planning produced no selected skill");
    print_single_add(options, targets.back(), service);
}

}  // namespace plumewise::cli::skill
