/*
 * Resolves the repository, gets its client, asks it for the skill's versions and prints them in
 * the order the client returned. Only client failures of core kind Repository get the "Failed to
 * get versions: " prefix, since client_call rethrows other kinds unchanged.
 */
#include "commands/repo/declarations.hpp"
#include "commands/repo/views.hpp"
#include "plumewise/cli/output/line_printer.hpp"

namespace plumewise::cli::repo {

// An empty list is an answer, not a failure.
void repo_versions_command(const RepoSkillOptions& options) {
    const core::repository::RepositoryManager manager = load_repository_manager();
    const std::string name = select_repository_name(options.repository, manager);
    output::print_line(output::format_info_line("Fetching versions for: " + options.skill_id + " from " + name));
    const core::repository::RepositoryClientHandle client = repository_client(manager, name, "Failed to get repository client: ");
    const std::vector<std::string> versions =
        client_call("Failed to get versions: ", [&] { return client->list_versions(options.skill_id); });
    if (versions.empty()) {
        // The other repositories are asked only when the name came from the default; with an
        // explicit `--repository` the suffix stays empty.
        const std::string where = options.repository ? "" : " " + default_repository_miss(manager, name, options.skill_id);
        output::print_line(output::format_warning_line("No versions found for skill: " + options.skill_id + where));
        return;
    }
    output::print_line("\nAvailable versions:");
    for (const std::string& version : versions) output::print_line("  - " + version);
}

}  // namespace plumewise::cli::repo
