#include "commands/repo/declarations.hpp"
#include "commands/repo/views.hpp"
#include "plumewise/cli/output/line_printer.hpp"

namespace plumewise::cli::repo {

namespace {

using core::repository::RepositoryDefinition;

// A new branch replaces a tag: the two never stand together.
RepositoryDefinition updated(RepositoryDefinition definition, const RepoUpdateOptions& options) {
    if (options.branch) {
        const auto* git = std::get_if<core::manifest::GitMarketplaceConnection>(&definition.connection);
        // A git marketplace written with another type's keys has no URL to keep.
        if (git == nullptr) throw json_boundary::CliError::config(core::repository::validate_repository_auth(definition).value_or(""));
        definition.connection = core::manifest::GitMarketplaceConnection{.url = git->url, .branch = options.branch, .tag = {}};
    }
    if (options.priority) {
        definition.priority = stored_priority(*options.priority);
    }
    return definition;
}

}  // namespace

// The project file only: a user's definition is edited in its own file.
void repo_update_command(const RepoUpdateOptions& options) {
    core::repository::RepositoryManager manager = load_project_repository_manager();
    const std::optional<RepositoryDefinition> current = manager.get_repository(options.name);
    if (!current) throw repository_not_found_error(options.name);
    check_branch_tag_options(current->type != core::repository::RepositoryKind::GitMarketplace,
                             options.branch.has_value(), false);
    RepositoryDefinition changed = updated(*current, options);
    remove_from_view(manager, options.name);
    add_to_view(manager, std::move(changed));
    save_view(manager);
    output::print_line(output::format_ok_line("Updated repository: " + options.name));
}

}  // namespace plumewise::cli::repo
