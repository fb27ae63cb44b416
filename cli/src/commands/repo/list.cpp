/*
 * Prints the configured repositories: the output format is settled first, then the merged manager
 * is loaded and its definitions, ordered by priority, go out as one rendered text.
 */
#include "commands/repo/declarations.hpp"
#include "commands/repo/definition_output.hpp"
#include "commands/repo/views.hpp"
#include "plumewise/cli/output/line_printer.hpp"

namespace plumewise::cli::repo {

void repo_list_command(const RepoListOptions& options) {
    const output::OutputFormat format = output::resolve_output_format(options.format, options.json);
    const core::repository::RepositoryManager manager = load_repository_manager();
    output::print_line(render_repository_list(manager.repositories_by_priority(), format));
}

}  // namespace plumewise::cli::repo
