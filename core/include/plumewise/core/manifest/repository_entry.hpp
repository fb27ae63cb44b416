#pragma once

// The one repository record, which both a project's `repositories` entries in `[tool.plumewise]`
// and the user's `repositories.toml` are read into: a name, the declared kind, the connection
// (chosen by which keys the entry holds), optional credentials and, from `repositories.toml` only,
// a storage description that is carried through unchanged.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "plumewise/core/toml/node.hpp"
#include "plumewise/core/toml/value.hpp"
#include "plumewise/core/toml/variants.hpp"

namespace plumewise::core::manifest {

enum class RepositoryKind { HttpRegistry, GitMarketplace, ZipUrl, Local };
/// A project file knows only pat and bearer; the credential command is the user's own.
enum class RepositoryAuthType { Pat, Bearer, Command };

struct RepositoryAuth {
    RepositoryAuthType type = RepositoryAuthType::Pat;
    /// pat and bearer: the variable that holds the token; a project's pat entry may leave it out
    /// (see token_variable).
    std::optional<std::string> env_var;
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

struct HttpRegistryConnection {
    std::string index_url;
    friend bool operator==(const HttpRegistryConnection&, const HttpRegistryConnection&) = default;
};
struct GitMarketplaceConnection {
    std::string url;
    std::optional<std::string> branch;
    std::optional<std::string> tag;
    friend bool operator==(const GitMarketplaceConnection&, const GitMarketplaceConnection&) = default;
};
struct ZipUrlConnection {
    std::string zip_url;
    friend bool operator==(const ZipUrlConnection&, const ZipUrlConnection&) = default;
};
struct LocalConnection {
    std::string path;
    friend bool operator==(const LocalConnection&, const LocalConnection&) = default;
};

/// In the order the reader tries the shapes.
using RepositoryConnection =
    std::variant<HttpRegistryConnection, GitMarketplaceConnection, ZipUrlConnection, LocalConnection>;

struct RepositoryDefinition {
    std::string name;
    RepositoryKind type = RepositoryKind::GitMarketplace;
    /// Smaller comes first. A project file holds 0 to 2^32-1, `repositories.toml` any 32-bit value.
    std::int64_t priority = 0;
    RepositoryConnection connection;
    std::optional<RepositoryAuth> auth;
    std::optional<StorageConfig> storage;
    /// Read from a project file: its credentials may go only to an https or loopback registry, so
    /// that a cloned project cannot have a secret sent in clear text.
    bool declared_in_project = false;

    friend bool operator==(const RepositoryDefinition&, const RepositoryDefinition&) = default;
};

/// "http-registry", "git-marketplace", "zip-url" or "local".
std::string_view repository_kind_name(RepositoryKind kind);
/// Every credential kind's name: "pat", "bearer" and "command".
const toml::EnumNames<RepositoryAuthType>& repository_auth_type_names();
/// "pat", "bearer" or "command".
std::string_view repository_auth_type_name(RepositoryAuthType type);
/// The variable that holds the token: the entry's `env_var`, else "PAT_TOKEN" for pat.
std::string token_variable(const RepositoryAuth& auth);
/// The priority as a project file, the sources and the doctor hold it: a negative one is 0.
std::uint32_t nonnegative_priority(const RepositoryDefinition& definition);

/// One entry table of a project file, declared in the project; throws a TOML read error
/// ("struct RepositoryDefinition" for a value that is not a table, "data did not match any variant
/// of untagged enum RepositoryConnection" when no connection shape fits).
RepositoryDefinition read_repository_definition(const toml::Node& node);

/// The connection shapes that `repositories.toml` shares with the manifest; each reads only its
/// own keys from an entry table and passes the others over.
RepositoryConnection read_http_registry_connection(const toml::Node& node);
RepositoryConnection read_git_marketplace_connection(const toml::Node& node);
RepositoryConnection read_local_connection(const toml::Node& node);

/// `name`, `type`, `priority`, the connection's keys, then `auth` as a nested table; no storage.
toml::Table repository_definition_table(const RepositoryDefinition& entry);

}  // namespace plumewise::core::manifest
