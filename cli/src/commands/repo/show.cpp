/*
 * Fetches one skill's metadata from a single repository and prints it as plain lines. The
 * repository is the one given or the one select_repository_name picks, and its client is opened
 * from the merged configuration. A skill that is not there ends the command with a config error.
 */
#include "commands/repo/declarations.hpp"
#include "commands/repo/views.hpp"
#include "plumewise/cli/output/line_printer.hpp"

namespace plumewise::cli::repo {

void repo_show_command(const RepoSkillOptions& options) {
    const core::repository::RepositoryManager manager = load_repository_manager();
    const std::string name = select_repository_name(options.repository, manager);
    output::print_line(output::format_info_line("Fetching skill: " + options.skill_id + " from " + name));
    const core::repository::RepositoryClientHandle client = repository_client(manager, name, "Failed to get repository client: ");
    const std::optional<core::service::SkillMetadata> skill =
        client_call("Failed to get skill: ", [&] { return client->get_skill(options.skill_id, std::nullopt); });
    // An empty result is a normal answer meaning not found, separate from a failed call, which
    // leaves through client_call.
    if (!skill) {
        // The default repository stays the one asked; the others are named, not searched in its place.
        const std::string where = options.repository ? "in repository '" + name + "'"
                                                     : default_repository_miss(manager, name, options.skill_id);
        throw json_boundary::CliError::config("Skill '" + options.skill_id + "' not found " + where);
    }
    output::print_line("\nSkill: " + skill->name);
    output::print_line("Version: " + skill->version);
    // Name and version are printed in any case; an empty description or an absent author drops its
    // line instead of showing a blank value.
    if (!skill->description.empty()) output::print_line("Description: " + skill->description);
    if (skill->author) output::print_line("Author: " + *skill->author);
}

}  // namespace plumewise::cli::repo
