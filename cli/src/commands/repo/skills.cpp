/*
 * Lists the skills of one repository in the chosen output format, by one of two routes. An HTTP
 * registry is searched with the scope and version filters and yields summaries; other kinds are
 * opened through a repository client and yield catalogue records, for which the filters are
 * refused. Each route has its own printer, and both keep headings and warnings out of JSON and XML
 * so that the output can be parsed.
 */
#include "commands/repo/declarations.hpp"
#include "commands/repo/definition_output.hpp"
#include "commands/repo/skills_output.hpp"
#include "commands/repo/views.hpp"
#include "plumewise/cli/output/line_printer.hpp"
#include "plumewise/core/errors/errors.hpp"

#include <nlohmann/json.hpp>

namespace plumewise::cli::repo {

namespace {

namespace repository = core::repository;

// JSON and XML return from the switch before the emptiness check, so an empty search still prints
// a complete document. Only the table and the grid replace an empty result with a warning.
void print_summaries(const std::vector<SkillSummary>& summaries, output::OutputFormat format, bool all_versions) {
    switch (format) {
        case output::OutputFormat::Json: output::print_line(repo_json_text(summaries_json(summaries))); return;
        case output::OutputFormat::Xml: output::print_line(render_summary_xml(summaries)); return;
        case output::OutputFormat::Grid:
        case output::OutputFormat::Table: break;
    }
    if (summaries.empty()) {
        output::print_line(output::format_warning_line("No skills found in repository"));
    } else {
        output::print_line(format == output::OutputFormat::Grid ? render_summary_grid(summaries)
                                                : render_summary_table(summaries, all_versions));
    }
}

// Table and grid share one plain layout here, since catalogue_lines knows no columns.
void print_catalogue(const std::vector<core::service::SkillMetadata>& skills, output::OutputFormat format) {
    if (format == output::OutputFormat::Json) {
        output::print_line(repo_json_text(catalogue_json(skills)));
        return;
    }
    if (format == output::OutputFormat::Xml) {
        for (const std::string& line : catalogue_xml_lines(skills)) output::print_line(line);
        return;
    }
    // No return is needed after the warning, because an empty list gives the next loop no lines.
    if (skills.empty()) output::print_line(output::format_warning_line("No skills found in repository"));
    for (const std::string& line : catalogue_lines(skills)) output::print_line(line);
}

// Only a ServiceError is turned into a configuration error; other exceptions pass through
// unchanged.
core::registry::HttpRegistryClient registry_client(const repository::RepositoryDefinition& definition) {
    try {
        return repository::http_registry_client_from_repository(definition);
    } catch (const core::ServiceError& failure) {
        throw json_boundary::CliError::config(std::string("Failed to create HTTP registry client: ") + failure.what());
    }
}

// The registry is asked itself, so that the filters reach its search endpoint.
void list_registry(const repository::RepositoryDefinition& definition, const RepoSkillsOptions& options,
                   output::OutputFormat format) {
    // The caller chose this route by the definition's type, but the connection is a separate
    // variant, so its alternative is checked before a client is built.
    if (!std::holds_alternative<core::manifest::HttpRegistryConnection>(definition.connection)) {
        throw json_boundary::CliError::config("Repository does not have index_url configured");
    }
    // The heading is for people only; in front of a JSON or XML document it would make the output
    // unparsable.
    if (format == output::OutputFormat::Table || format == output::OutputFormat::Grid) {
        output::print_line(output::format_info_line("Listing skills from repository: " + definition.name));
    }
    const core::registry::HttpRegistryClient client = registry_client(definition);
    const std::vector<SkillSummary> summaries = client_call("Failed to fetch skills from registry: ", [&] {
        return repository::search_registry_skills(client, {.scope = options.scope,
                                                           .all_versions = options.all_versions,
                                                           .include_pre_release = options.include_pre_release});
    });
    print_summaries(summaries, format, options.all_versions);
}

// The filters are refused before the client is opened, so a wrong option costs no access to the
// repository and is never silently ignored.
void list_catalogue(const repository::RepositoryManager& manager, const std::string& name,
                    const RepoSkillsOptions& options, output::OutputFormat format) {
    if (options.scope || options.all_versions || options.include_pre_release) {
        throw json_boundary::CliError::config("Repository '" + name +
                                              "' supports catalog listing, but --scope, --all-versions, and --include-pre-release "
                                              "require an HTTP registry index");
    }
    const repository::RepositoryClientHandle client = repository_client(manager, name, "Failed to open repository: ");
    const std::vector<core::service::SkillMetadata> skills =
        client_call("Failed to list repository: ", [&] { return client->list_skills(); });
    print_catalogue(skills, format);
}

}  // namespace

// The scope is checked before the configuration is loaded and before the repository kind is known.
// A scope such as "a/b" therefore gets the message about its format even for a repository that
// would refuse a valid scope as well.
void repo_skills_command(const RepoSkillsOptions& options) {
    const output::OutputFormat format = output::resolve_output_format(options.format, options.json);
    if (options.scope) {
        if (const std::optional<std::string> problem = registry_scope_problem(*options.scope)) {
            throw json_boundary::CliError::config(*problem);
        }
    }
    const repository::RepositoryManager manager = load_repository_manager();
    const std::string name = select_repository_name(options.repository, manager);
    const std::optional<repository::RepositoryDefinition> definition = manager.get_repository(name);
    // The selected name is looked up again because the kind and the connection come from the
    // definition, and the selection returns just a name.
    if (!definition) throw json_boundary::CliError::config("Repository '" + name + "' not found");
    if (definition->type == repository::RepositoryKind::HttpRegistry) {
        list_registry(*definition, options, format);
    } else {
        list_catalogue(manager, name, options, format);
    }
}

}  // namespace plumewise::cli::repo
