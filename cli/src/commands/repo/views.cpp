/*
 * Loads repository lists into a manager, edits and saves them through the core, and turns
 * core::ServiceError into CliError Config with a prefix naming the failed step. An edit runs as
 * load, then remove_from_view or add_to_view, then save_view; the edits take the manager by
 * reference, and the save is a separate call the command makes last. The remaining functions
 * choose a repository name, open its client and word the refusals.
 */
#include "commands/repo/views.hpp"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "plumewise/cli/config/project_settings.hpp"
#include "plumewise/cli/config/service_configuration.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/repository/repository_config_writer.hpp"
#include "plumewise/core/repository_definition/repository_definition.hpp"

namespace plumewise::cli::repo {

namespace fs = std::filesystem;
namespace repository = core::repository;

repository::RepositoryManager load_repository_manager() {
    return repository::RepositoryManager(config::load_repository_definitions());
}

// Each level of the manifest is optional, so every link is tested before the next is followed.
// With no manifest or no repositories table the manager starts from an empty list instead of
// failing.
repository::RepositoryManager load_project_repository_manager() {
    std::vector<repository::RepositoryDefinition> definitions;
    if (const std::optional<config::LoadedManifest> loaded = config::load_project_manifest_cwd();
        loaded && loaded->manifest->tool && loaded->manifest->tool->plumewise &&
        loaded->manifest->tool->plumewise->repositories) {
        definitions = *loaded->manifest->tool->plumewise->repositories;
    }
    return repository::RepositoryManager(std::move(definitions));
}

repository::RepositoryManager load_user_repository_manager() {
    const std::optional<fs::path> path = repository::global_repositories_toml_path();
    if (!path) throw json_boundary::CliError::config("Plumewise's config directory is unknown on this platform");
    std::vector<repository::RepositoryDefinition> definitions;
    try {
        definitions = repository::load_user_repositories_to_edit(*path);
    } catch (const core::ServiceError& failure) {
        throw json_boundary::CliError::config(std::string("Failed to load user repositories: ") + failure.what());
    }
    repository::RepositoryManager manager(std::move(definitions));
    // save_view receives nothing but the manager, so the file to write back to has to travel
    // inside it.
    manager.set_config_path(*path);
    return manager;
}

// The clamp comes before the cast: 3000000000 is cut to 2147483647, where a bare cast would give
// -1294967296. Smaller values such as 5 pass unchanged.
std::int32_t stored_priority(std::uint32_t priority) {
    return static_cast<std::int32_t>(std::min<std::uint32_t>(priority, INT32_MAX));
}

void add_to_view(repository::RepositoryManager& manager, repository::RepositoryDefinition definition) {
    try {
        // The name is copied out first: the next call moves the definition, and the order in which
        // arguments are initialised is not fixed, so reading definition.name there could see a
        // moved-from string.
        const std::string name = definition.name;
        repository::add_repository_entry(manager, name, std::move(definition));
    } catch (const core::ServiceError& failure) {
        throw json_boundary::CliError::config(std::string("Failed to add repository: ") + failure.what());
    }
}

void remove_from_view(repository::RepositoryManager& manager, const std::string& name) {
    try {
        repository::remove_repository_entry(manager, name);
    } catch (const core::ServiceError& failure) {
        throw json_boundary::CliError::config(std::string("Failed to remove repository: ") + failure.what());
    }
}

void save_view(const repository::RepositoryManager& manager) {
    try {
        repository::save_repositories_to_manifest(manager);
    } catch (const core::ServiceError& failure) {
        throw json_boundary::CliError::config(std::string("Failed to save repositories: ") + failure.what());
    }
}

// Catches every std::exception, not just ServiceError: repository_not_found_error calls this while
// wording a refusal, and an unreadable user file must not replace that refusal with its own error.
bool is_user_repository(const std::string& name) {
    try {
        const std::vector<repository::RepositoryDefinition> user =
            repository::load_user_repositories(repository::global_repositories_toml_path());
        return std::any_of(user.begin(), user.end(),
                           [&](const repository::RepositoryDefinition& definition) { return definition.name == name; });
    } catch (const std::exception&) {
        return false;
    }
}

// Returns the error and leaves the throw to the caller, as repo_update_command does.
json_boundary::CliError repository_not_found_error(const std::string& name) {
    if (is_user_repository(name)) {
        return json_boundary::CliError::config("Repository '" + name +
                                               "' is configured in your user repositories.toml, not in skill-project.toml; edit "
                                               "that file, or remove it with `plumewise repo remove --user " +
                                               name + "`");
    }
    return json_boundary::CliError::config("Repository '" + name + "' not found");
}

// The clash of the two options is tested first, so giving both for a repository of another type
// reports the clash.
void check_branch_tag_options(bool not_git_marketplace, bool has_branch, bool has_tag) {
    if (has_branch && has_tag) throw json_boundary::CliError::config("--branch and --tag cannot be used together");
    if ((has_branch || has_tag) && not_git_marketplace) {
        throw json_boundary::CliError::config("--branch and --tag are only valid for git-marketplace repositories");
    }
}

repository::RepositoryClientHandle repository_client(const repository::RepositoryManager& manager,
                                                     const std::string& name, std::string_view failure_prefix) {
    try {
        return manager.get_client(name);
    } catch (const core::ServiceError& failure) {
        throw json_boundary::CliError::config(std::string(failure_prefix) + failure.what());
    }
}

// Walks the other repositories in priority order and asks each for the skill, so the cost grows
// with the number configured. With default `main` and the skill listed by `a` and `b`, the text
// ends in "(listed by: a, b)"; with no hits the bracket is left out.
std::string default_repository_miss(const repository::RepositoryManager& manager, const std::string& name,
                                    const std::string& skill_id) {
    std::string listing;
    for (const repository::RepositoryDefinition& other : manager.repositories_by_priority()) {
        if (other.name == name) continue;
        try {
            // Opening the client and listing both sit inside the try, so a ServiceError from
            // either skips this repository and the loop goes on.
            if (manager.get_client(other.name)->list_versions(skill_id).empty()) continue;
        } catch (const core::ServiceError&) {
            continue;
        }
        listing += (listing.empty() ? "" : ", ") + other.name;
    }
    std::string text = "in the default repository '" + name + "'; pass `--repository <name>`";
    if (!listing.empty()) text += " (listed by: " + listing + ")";
    return text;
}

// A given name is returned without a lookup in the manager, so an unknown one is not noticed here.
std::string select_repository_name(const std::optional<std::string>& name,
                                   const repository::RepositoryManager& manager) {
    if (name) return *name;
    if (const std::optional<repository::RepositoryDefinition> chosen = repository::default_repository(manager)) {
        return chosen->name;
    }
    throw json_boundary::CliError::config("No repository specified and no default repository configured");
}

}  // namespace plumewise::cli::repo
