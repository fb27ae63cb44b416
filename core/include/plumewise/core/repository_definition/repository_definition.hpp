#pragma once

// The user's `repositories.toml`: its reader, the checks of each definition and the merge with a
// project's list. The record is the manifest's, which a project's entries are read into too.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/core/manifest/repository_entry.hpp"

namespace plumewise::core::repository {

using manifest::RepositoryAuth;
using manifest::RepositoryAuthType;
using manifest::RepositoryDefinition;
using manifest::RepositoryKind;
using manifest::StorageConfig;

/// The definitions of a `repositories.toml` text in file order; a missing `repositories` key is
/// an empty list. Throws a TOML read error for any bad definition: no partial list.
std::vector<RepositoryDefinition> parse_repositories_toml(std::string_view text);

/// The message of the first rule the definition breaks (declared type against the connection,
/// branch with tag, then the credentials), or none when it is valid.
std::optional<std::string> validate_repository_auth(const RepositoryDefinition& definition);

/// Why a repository of this kind cannot carry an `auth` block (git and zip-url sources, local
/// folders); none for an http registry.
std::optional<std::string> unsupported_auth_message(const std::string& name, RepositoryKind type);

/// The project's entries whose names the user list does not hold, then the whole user list: on a
/// name clash the user's definition wins.
std::vector<RepositoryDefinition> merge_repository_lists(std::vector<RepositoryDefinition> project,
                                                         std::vector<RepositoryDefinition> user);

/// "{product config dir}/repositories.toml"; none when that folder is unknown.
std::optional<std::filesystem::path> global_repositories_toml_path();

/// The user's definitions from `path` (none, or a missing file: an empty list), each validated in
/// file order. Throws ServiceError: Io when the file cannot be read, Config "Failed to parse
/// {path}: {error}" or "{path}: {message}" for the first invalid definition.
std::vector<RepositoryDefinition> load_user_repositories(const std::optional<std::filesystem::path>& path);

}  // namespace plumewise::core::repository
