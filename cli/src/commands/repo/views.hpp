#pragma once

// The views of the configured repositories that the `repo` commands see and change, and the
// checks and messages they share. Failures are CliError Config.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "plumewise/cli/json_boundary/cli_error.hpp"
#include "plumewise/core/repository/repository_manager.hpp"

namespace plumewise::cli::repo {

/// The project's repositories (composed manifests included) that the user's `repositories.toml`
/// does not also name, then the user's: what the reading and remote commands see.
core::repository::RepositoryManager load_repository_manager();

/// The repositories of the nearest `skill-project.toml` alone, saved back to that file. Entries of
/// composed manifests are not part of it, so a save never copies them into the project.
core::repository::RepositoryManager load_project_repository_manager();

/// The user's `repositories.toml`, created empty when missing, saved back to it; the definitions
/// are not checked, so that a broken one can still be removed. CliError Config "Plumewise's
/// config directory is unknown on this platform" or "Failed to load user repositories: {error}".
core::repository::RepositoryManager load_user_repository_manager();

/// A `--priority` as definitions hold it: a number past the signed range is held at its largest
/// value, as a manifest entry's is, instead of turning negative.
std::int32_t stored_priority(std::uint32_t priority);

/// The view's edits and its save, each failure as CliError Config "Failed to add repository: ",
/// "Failed to remove repository: " or "Failed to save repositories: " and the core error's text.
void add_to_view(core::repository::RepositoryManager& manager, core::repository::RepositoryDefinition definition);
void remove_from_view(core::repository::RepositoryManager& manager, const std::string& name);
void save_view(const core::repository::RepositoryManager& manager);

/// Whether the user's file defines `name`; false when it cannot be read.
bool is_user_repository(const std::string& name);

/// "Repository '{name}' not found", or the hint that points at `repo remove --user` when the
/// user's file defines the name.
json_boundary::CliError repository_not_found_error(const std::string& name);

/// Refuses a branch with a tag, and either of them for a repository that is no git marketplace.
void check_branch_tag_options(bool not_git_marketplace, bool has_branch, bool has_tag);

/// The repository's client, built on first use. CliError Config `failure_prefix` and the
/// manager's or the builder's text.
core::repository::RepositoryClientHandle repository_client(const core::repository::RepositoryManager& manager,
                                                           const std::string& name, std::string_view failure_prefix);

/// The result of `call`, a client operation; its client failure (core kind Repository) ends the
/// command as CliError Config `failure_prefix` and the failure's text.
template <typename Call>
auto client_call(std::string_view failure_prefix, Call call) {
    try {
        return call();
    } catch (const core::ServiceError& failure) {
        if (failure.kind() != core::ServiceError::Kind::Repository) throw;
        throw json_boundary::CliError::config(std::string(failure_prefix) + failure.what());
    }
}

/// The given name unchanged, else the default repository's. CliError Config "No repository
/// specified and no default repository configured" when there is none.
std::string select_repository_name(const std::optional<std::string>& name,
                                   const core::repository::RepositoryManager& manager);

/// Where a skill the default repository `name` does not list was looked for, and what to do:
/// "in the default repository '{name}'; pass `--repository <name>`", then the other repositories
/// that list it, each asked now (one that cannot be asked counts as not listing it).
std::string default_repository_miss(const core::repository::RepositoryManager& manager, const std::string& name,
                                    const std::string& skill_id);

}  // namespace plumewise::cli::repo
