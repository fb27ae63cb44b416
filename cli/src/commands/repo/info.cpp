#include "commands/repo/declarations.hpp"
#include "commands/repo/definition_output.hpp"
#include "commands/repo/views.hpp"
#include "plumewise/cli/output/line_printer.hpp"

namespace plumewise::cli::repo {

// The merged view already holds the user's file, so a missing name gets no hint to another file.
void repo_info_command(const RepoInfoOptions& options) {
    const output::OutputFormat format = output::resolve_output_format(options.format, options.json);
    const core::repository::RepositoryManager manager = load_repository_manager();
    const std::optional<core::repository::RepositoryDefinition> definition = manager.get_repository(options.name);
    if (!definition) throw json_boundary::CliError::config("Repository '" + options.name + "' not found");
    output::print_line(render_repository_info(*definition, format));
}

}  // namespace plumewise::cli::repo
