#include "plumewise/core/manifest/repository_entry.hpp"

#include "plumewise/core/toml/record_reader.hpp"
#include "plumewise/core/toml/variants.hpp"

namespace plumewise::core::manifest {

namespace {

const toml::EnumNames<RepositoryKind>& kind_names() {
    static const toml::EnumNames<RepositoryKind> names{
        {RepositoryKind::HttpRegistry, "http-registry"},
        {RepositoryKind::GitMarketplace, "git-marketplace"},
        {RepositoryKind::ZipUrl, "zip-url"},
        {RepositoryKind::Local, "local"},
    };
    return names;
}

const toml::EnumNames<AuthType>& auth_names() {
    static const toml::EnumNames<AuthType> names{{AuthType::Pat, "pat"}, {AuthType::Bearer, "bearer"}};
    return names;
}

RepositoryConnection read_zip_url(const toml::Node& node) {
    ZipUrlConnection connection;
    toml::RecordReader record(node, "struct ZipUrlConnection");
    record.required("zip_url", connection.zip_url);
    record.read();
    return connection;
}

struct ConnectionWriter {
    toml::Table& out;

    void operator()(const HttpRegistryConnection& http) const { out.set("index_url", http.index_url); }
    void operator()(const GitMarketplaceConnection& git) const {
        out.set("url", git.url);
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
std::string_view auth_type_name(AuthType type) { return auth_names().name(type); }

AuthConfig read_auth_config(const toml::Node& node) {
    AuthConfig auth;
    toml::RecordReader record(node, "struct AuthConfig");
    record.required("type", auth.type, [](const toml::Node& value) { return auth_names().read(value); });
    record.optional("env_var", auth.env_var);
    record.read();
    return auth;
}

RepositoryDefinition read_repository_definition(const toml::Node& node) {
    RepositoryDefinition entry;
    // A date-time has no keys at all; it fails on the first required one like an empty table.
    if (node.kind() == toml::ValueKind::Date || node.kind() == toml::ValueKind::Time ||
        node.kind() == toml::ValueKind::DateTime) {
        node.fail(toml::TomlReadError::Kind::MissingField, "missing field `name`");
    }
    toml::RecordReader record(node, "struct RepositoryDefinition");
    record.required("name", entry.name);
    record.required("type", entry.type, [](const toml::Node& value) { return kind_names().read(value); });
    record.required("priority", entry.priority);
    record.optional("auth", entry.auth, read_auth_config);
    record.read();
    entry.connection = toml::read_untagged<RepositoryConnection>(
        node, "RepositoryConnection", {read_http_registry_connection, read_git_marketplace_connection, read_zip_url, read_local_connection});
    return entry;
}

toml::Table repository_definition_table(const RepositoryDefinition& entry) {
    toml::Table table;
    table.set("name", entry.name);
    table.set("type", repository_kind_name(entry.type));
    table.set("priority", entry.priority);
    std::visit(ConnectionWriter{table}, entry.connection);
    if (entry.auth) {
        toml::Table& auth = table.child_table("auth");
        auth.set("type", auth_type_name(entry.auth->type));
        auth.set_if("env_var", entry.auth->env_var);
    }
    return table;
}

}  // namespace plumewise::core::manifest
