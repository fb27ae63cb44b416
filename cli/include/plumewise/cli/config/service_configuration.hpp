#pragma once

// The core service's configuration as the command line decides it: which skills directory a
// command works on, the project's embedding settings, and the embedding provider and repository
// manager attached to a new service. Failures are CliError Config.

#include <filesystem>
#include <optional>
#include <vector>

#include "plumewise/core/repository_definition/repository_definition.hpp"
#include "plumewise/core/service/plumewise_service.hpp"
#include "plumewise/core/service/service_config.hpp"

namespace plumewise::cli::config {

/// The skills directory of the scope: beside the global lock file with `global`, else the one the
/// project manifest around the current directory names.
std::filesystem::path resolve_scope_skills_directory(bool global);

/// Refuses a --skills-dir value that names nothing: CliError Config "Skills directory does not
/// exist: {path}" followed by a hint.
void require_existing_skills_dir(const std::filesystem::path& path);

/// The service configuration: `skills_dir_override` when given (it must exist; a warning says
/// that it overrides the project or the global scope), else the scope's skills directory; the
/// project's embedding settings; REGISTRY_INDEX_PATH.
core::service::ServiceConfig build_service_config(bool global, const std::optional<std::filesystem::path>& skills_dir_override);

/// The repositories a command may resolve skills from, read afresh: the project's (composed
/// manifests included) that the user's `repositories.toml` does not also name, then the user's.
/// A broken user file fails with the core error's whole text, a broken project with its reason.
std::vector<core::repository::RepositoryDefinition> load_repository_definitions();

/// Attaches the embedding provider (when the configuration has embedding settings and
/// OPENAI_API_KEY is set) and the repository manager of the configured repositories.
void configure_embedding_provider(core::service::PlumewiseService& service);

}  // namespace plumewise::cli::config
