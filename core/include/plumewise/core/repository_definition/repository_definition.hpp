#pragma once

// A repository definition as the user's `repositories.toml` holds it: a name, the declared kind,
// the connection (keys directly in the entry's table, shape chosen by which keys read), optional
// credentials and an optional storage description that is carried through unchanged.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/core/manifest/repository_entry.hpp"

namespace plumewise::core::repository {

/// The declared kind; the same kinds as a manifest entry's `type`.
using RepositoryType = manifest::RepositoryKind;
/// The connection; the zip-url shape's `zip_url` holds this file's `base_url`.
using RepositoryConfig = manifest::RepositoryConnection;

enum class RepositoryAuthType { Pat, Bearer, Command };

struct RepositoryAuth {
    RepositoryAuthType type = RepositoryAuthType::Pat;
    std::string env_var;               ///< pat and bearer: the variable that holds the token
    std::vector<std::string> command;  ///< command: the credential command, program first

    friend bool operator==(const RepositoryAuth&, const RepositoryAuth&) = default;
};

struct StorageConfig {
    std::string type;
    std::optional<std::string> repository;
    std::optional<std::string> bucket;
    std::optional<std::string> region;
    std::optional<std::string> endpoint;
    std::optional<std::string> base_url;

    friend bool operator==(const StorageConfig&, const StorageConfig&) = default;
};

struct RepositoryDefinition {
    std::string name;
    RepositoryType type = RepositoryType::GitMarketplace;
    std::int32_t priority = 0;  ///< smaller comes first; negative values are fine
    RepositoryConfig config;
    std::optional<RepositoryAuth> auth;
    std::optional<StorageConfig> storage;
    /// Made from a project file's entry: its credentials may go only to an https or loopback
    /// registry, so that a cloned project cannot have a secret sent in clear text.
    bool declared_in_project = false;

    friend bool operator==(const RepositoryDefinition&, const RepositoryDefinition&) = default;
};

/// "pat", "bearer" or "command".
std::string_view repository_auth_type_name(RepositoryAuthType type);

/// The definitions of a `repositories.toml` text in file order; a missing `repositories` key is
/// an empty list. Throws toml::TomlReadError for any bad definition: no partial list.
std::vector<RepositoryDefinition> parse_repositories_toml(std::string_view text);

/// The message of the first rule the definition breaks (declared type against the connection,
/// branch with tag, then the credentials), or none when it is valid.
std::optional<std::string> validate_repository_auth(const RepositoryDefinition& definition);

/// Why a repository of this kind cannot carry an `auth` block (git and zip-url sources, local
/// folders); none for an http registry.
std::optional<std::string> unsupported_auth_message(const std::string& name, RepositoryType type);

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
