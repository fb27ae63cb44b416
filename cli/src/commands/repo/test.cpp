#include "commands/repo/declarations.hpp"
#include "commands/repo/views.hpp"
#include "plumewise/cli/output/line_printer.hpp"

namespace plumewise::cli::repo {

namespace {

using core::repository::RepositoryKind;

std::string_view acquisition_words(RepositoryKind type) {
    switch (type) {
        case RepositoryKind::GitMarketplace: return "supported from catalog or repository content";
        case RepositoryKind::HttpRegistry: return "supported through registry download metadata";
        case RepositoryKind::ZipUrl: return "supported when catalog entries publish download URLs";
        case RepositoryKind::Local: break;
    }
    return "supported from catalog paths";
}

}  // namespace

void repo_test_command(const RepoTestOptions& options) {
    const core::repository::RepositoryManager manager = load_repository_manager();
    const std::string& name = options.name;
    const std::optional<core::repository::RepositoryDefinition> definition = manager.get_repository(name);
    if (!definition) throw json_boundary::CliError::config("Repository '" + name + "' not found");
    output::print_line(output::format_info_line("Testing repository: " + name + "..."));

    const std::string failed = "Repository '" + name + "' test failed: ";
    const core::repository::RepositoryClientHandle client = repository_client(manager, name, failed);
    const std::size_t count = client_call(failed, [&] { return client->list_skills().size(); });
    output::print_line(output::format_ok_line("Connectivity: repository '" + name + "' is reachable"));
    output::print_line(output::format_ok_line("Catalog: valid (" + std::to_string(count) + " skills found)"));
    output::print_line(output::format_info_line("Acquisition: " + std::string(acquisition_words(definition->type))));
}

}  // namespace plumewise::cli::repo
