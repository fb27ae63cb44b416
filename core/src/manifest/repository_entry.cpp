/*
 * Reads and writes the repository entries of a manifest: a name, a kind, a priority, optional
 * authentication and one of four connection shapes. Reading passes over the same node twice, first
 * for the common fields and then to find the connection shape that fits. Writing puts the common
 * and connection keys side by side in one flat table, with authentication in a child table. The
 * name tables tie enum values to their spelling, and the one for project files accepts fewer
 * authentication types than the general one.
 */
#include "plumewise/core/manifest/repository_entry.hpp"

#include <algorithm>

#include "plumewise/core/toml/toml_record.hpp"
#include "plumewise/core/toml/variants.hpp"

namespace plumewise::core::manifest {

namespace {

// One table serves both directions, parsing a type and naming it, so the spellings cannot drift
// apart. The static local is built on first use, which C++ makes thread-safe.
const toml::EnumNames<RepositoryKind>& kind_names() {
    static const toml::EnumNames<RepositoryKind> names{
        {RepositoryKind::HttpRegistry, "http-registry"},
        {RepositoryKind::GitMarketplace, "git-marketplace"},
        {RepositoryKind::ZipUrl, "zip-url"},
        {RepositoryKind::Local, "local"},
    };
    return names;
}

// A project file may not run a credential command: only pat and bearer read.
const toml::EnumNames<RepositoryAuthType>& project_auth_type_names() {
    static const toml::EnumNames<RepositoryAuthType> names{{RepositoryAuthType::Pat, "pat"},
                                                           {RepositoryAuthType::Bearer, "bearer"}};
    return names;
}

RepositoryAuth read_project_auth(const toml::Node& node) {
    RepositoryAuth auth;
    toml::RecordReader record(node, "struct AuthConfig");
    // The restricted table is used for reading, so a "command" type has no match here even though
    // repository_auth_type_names knows it.
    record.required("type", auth.type, [](const toml::Node& value) { return project_auth_type_names().read(value); });
    record.optional("env_var", auth.env_var);
    record.read();
    return auth;
}

RepositoryConnection read_zip_url(const toml::Node& node) {
    ZipUrlConnection connection;
    toml::RecordReader record(node, "struct ZipUrlConnection");
    record.required("zip_url", connection.zip_url);
    record.read();
    return connection;
}

// Visitor with one overload for each connection type. A new alternative in the variant without an
// overload here fails to compile.
struct ConnectionWriter {
    toml::Table& out;

    void operator()(const HttpRegistryConnection& http) const { out.set("index_url", http.index_url); }
    void operator()(const GitMarketplaceConnection& git) const {
        out.set("url", git.url);
        // Branch and tag are written independently, so an entry that has both keeps both.
        out.set_if("branch", git.branch);
        out.set_if("tag", git.tag);
    }
    void operator()(const ZipUrlConnection& zip) const { out.set("zip_url", zip.zip_url); }
    void operator()(const LocalConnection& local) const { out.set("path", local.path); }
};

}  // namespace

RepositoryConnection read_http_registry_connection(const toml::Node& node) {
    HttpRegistryConnection connection;
    toml::RecordReader record(node, "struct HttpRegistryConnection");
    record.required("index_url", connection.index_url);
    record.read();
    return connection;
}

RepositoryConnection read_git_marketplace_connection(const toml::Node& node) {
    GitMarketplaceConnection connection;
    toml::RecordReader record(node, "struct GitMarketplaceConnection");
    record.required("url", connection.url);
    record.optional("branch", connection.branch);
    record.optional("tag", connection.tag);
    record.read();
    return connection;
}

RepositoryConnection read_local_connection(const toml::Node& node) {
    LocalConnection connection;
    toml::RecordReader record(node, "struct LocalConnection");
    record.required("path", connection.path);
    record.read();
    return connection;
}

std::string_view repository_kind_name(RepositoryKind kind) { return kind_names().name(kind); }
// The full set of names, including command. It is also what the writer uses, so a definition with
// that type can be named even though the project reader does not accept it.
const toml::EnumNames<RepositoryAuthType>& repository_auth_type_names() {
    static const toml::EnumNames<RepositoryAuthType> names{
        {RepositoryAuthType::Pat, "pat"},
        {RepositoryAuthType::Bearer, "bearer"},
        {RepositoryAuthType::Command, "command"},
    };
    return names;
}

std::string_view repository_auth_type_name(RepositoryAuthType type) { return repository_auth_type_names().name(type); }

std::string token_variable(const RepositoryAuth& auth) {
    // An explicit variable name wins for any type. Without one, pat falls back to PAT_TOKEN and
    // the other types give an empty string, which callers must treat as no variable.
    return auth.env_var.value_or(auth.type == RepositoryAuthType::Pat ? "PAT_TOKEN" : "");
}

std::uint32_t nonnegative_priority(const RepositoryDefinition& definition) {
    // Clamping comes before the cast because a negative value would wrap: -5 becomes 0 here, where
    // a bare cast would give 4294967291.
    return static_cast<std::uint32_t>(std::max<std::int64_t>(definition.priority, 0));
}

RepositoryDefinition read_repository_definition(const toml::Node& node) {
    RepositoryDefinition entry;
    // A date-time has no keys at all; it fails on the first required one like an empty table.
    if (node.kind() == toml::ValueKind::Date || node.kind() == toml::ValueKind::Time ||
        node.kind() == toml::ValueKind::DateTime) {
        node.fail("missing field `name`");
    }
    toml::RecordReader record(node, "struct RepositoryDefinition");
    record.required("name", entry.name);
    record.required("type", entry.type, [](const toml::Node& value) { return kind_names().read(value); });
    // The value is read as an unsigned 32-bit number and then widened to the signed 64-bit field,
    // so a priority read here lies between 0 and 4294967295.
    record.required("priority", entry.priority,
                    [](const toml::Node& value) -> std::int64_t { return value.integer<std::uint32_t>(); });
    record.optional("auth", entry.auth, read_project_auth);
    record.read();
    // Set by the code and not read from a key, so a file cannot claim otherwise.
    entry.declared_in_project = true;
    // The shape is found from the keys that are present, not from the type read above. The four
    // readers differ in their required key: index_url, url, zip_url or path.
    entry.connection = toml::read_untagged<RepositoryConnection>(
        node, "RepositoryConnection", {read_http_registry_connection, read_git_marketplace_connection, read_zip_url, read_local_connection});
    return entry;
}

toml::Table repository_definition_table(const RepositoryDefinition& entry) {
    toml::Table table;
    table.set("name", entry.name);
    table.set("type", repository_kind_name(entry.type));
    table.set("priority", entry.priority);
    // The visitor writes straight into this table, which gives the flat layout that the second
    // reading pass expects.
    std::visit(ConnectionWriter{table}, entry.connection);
    if (entry.auth) {
        toml::Table& auth = table.child_table("auth");
        auth.set("type", repository_auth_type_name(entry.auth->type));
        auth.set_if("env_var", entry.auth->env_var);
    }
    return table;
}

}  // namespace plumewise::core::manifest
