/*
 * Removes a repository from either the user's configuration or the project's, as the `user` option
 * says. The chosen view is loaded, changed in memory and then saved, and the confirmation is
 * printed last.
 */
#include <filesystem>

#include "commands/repo/declarations.hpp"
#include "commands/repo/views.hpp"
#include "plumewise/cli/output/line_printer.hpp"
#include "plumewise/core/repository/repository_config_writer.hpp"
#include "plumewise/core/repository_definition/repository_definition.hpp"

namespace plumewise::cli::repo {

namespace {

// The user's file is never created by a removal.
core::repository::RepositoryManager existing_user_view(const std::string& name) {
    const std::optional<std::filesystem::path> path = core::repository::global_repositories_toml_path();
    if (!path || !core::repository::user_repositories_file_exists(*path)) {
        throw json_boundary::CliError::config("Repository '" + name + "' not found: there is no user repositories.toml");
    }
    return load_user_repository_manager();
}

// A name missing from the project but present in the user's file is refused here with its own
// error. A name found in neither place passes through and is left to remove_from_view.
core::repository::RepositoryManager project_view(const std::string& name) {
    core::repository::RepositoryManager manager = load_project_repository_manager();
    if (!manager.get_repository(name) && is_user_repository(name)) throw repository_not_found_error(name);
    return manager;
}

}  // namespace

void repo_remove_command(const RepoRemoveOptions& options) {
    core::repository::RepositoryManager manager =
        options.user ? existing_user_view(options.name) : project_view(options.name);
    // The order matters: an exception from the removal leaves before the save, and one from the
    // save leaves before success is printed.
    remove_from_view(manager, options.name);
    save_view(manager);
    output::print_line(output::format_ok_line("Removed repository: " + options.name));
}

}  // namespace plumewise::cli::repo
