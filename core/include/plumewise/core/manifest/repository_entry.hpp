#pragma once

// One entry of `repositories` in `[tool.plumewise]`: a repository the project declares, with the
// connection chosen by which keys the entry holds.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "plumewise/core/toml/node.hpp"
#include "plumewise/core/toml/value.hpp"

namespace plumewise::core::manifest {

enum class RepositoryKind { HttpRegistry, GitMarketplace, ZipUrl, Local };
enum class AuthType { Pat, Bearer };

struct AuthConfig {
    AuthType type = AuthType::Pat;
    std::optional<std::string> env_var;

    friend bool operator==(const AuthConfig&, const AuthConfig&) = default;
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

/// The manifest's own repository record; `type` and the connection shape are independent values.
struct RepositoryDefinition {
    std::string name;
    RepositoryKind type = RepositoryKind::HttpRegistry;
    std::uint32_t priority = 0;
    std::optional<AuthConfig> auth;
    RepositoryConnection connection;

    friend bool operator==(const RepositoryDefinition&, const RepositoryDefinition&) = default;
};

/// "http-registry", "git-marketplace", "zip-url" or "local".
std::string_view repository_kind_name(RepositoryKind kind);
/// "pat" or "bearer".
std::string_view auth_type_name(AuthType type);

/// One entry table; throws toml::TomlReadError ("struct RepositoryDefinition" for a value that is
/// not a table, "data did not match any variant of untagged enum RepositoryConnection" when no
/// connection shape fits).
RepositoryDefinition read_repository_definition(const toml::Node& node);
AuthConfig read_auth_config(const toml::Node& node);

/// The connection shapes that `repositories.toml` shares with the manifest; each reads only its
/// own keys from an entry table and passes the others over.
RepositoryConnection read_http_registry_connection(const toml::Node& node);
RepositoryConnection read_git_marketplace_connection(const toml::Node& node);
RepositoryConnection read_local_connection(const toml::Node& node);

/// `name`, `type`, `priority`, the connection's keys, then `auth` as a nested table.
toml::Table repository_definition_table(const RepositoryDefinition& entry);

}  // namespace plumewise::core::manifest
