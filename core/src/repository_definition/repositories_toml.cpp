/*
 * Parses the text of a repositories file into repository definitions. Each entry is read in two
 * passes over the same table: first the common fields, with nested readers for auth and storage,
 * then the connection, whose keys sit beside them. The readers declare their fields on a record
 * and finish with read() before the result is returned. Nothing here compares the declared type
 * with the connection found.
 */
#include "plumewise/core/repository_definition/repository_definition.hpp"

#include "plumewise/core/toml/parse.hpp"
#include "plumewise/core/toml/toml_record.hpp"
#include "plumewise/core/toml/variants.hpp"

namespace plumewise::core::repository {

namespace {

using manifest::ZipUrlConnection;

// This file's order, which the "expected" list of an unknown type names.
const toml::EnumNames<RepositoryKind>& type_names() {
    // Built on the first call and kept for the rest of the run, so the returned reference stays
    // valid.
    static const toml::EnumNames<RepositoryKind> names{
        {RepositoryKind::GitMarketplace, "git-marketplace"},
        {RepositoryKind::HttpRegistry, "http-registry"},
        {RepositoryKind::ZipUrl, "zip-url"},
        {RepositoryKind::Local, "local"},
    };
    return names;
}

// The only shape whose key differs from the manifest's (`zip_url` there).
manifest::RepositoryConnection read_zip_url(const toml::Node& node) {
    ZipUrlConnection connection;
    toml::RecordReader record(node, "struct ZipUrl");
    record.required("base_url", connection.zip_url);
    record.read();
    return connection;
}

RepositoryAuth read_auth(const toml::Node& node) {
    RepositoryAuth auth;
    toml::RecordReader record(node, "internally tagged enum RepositoryAuth");
    // The tag is read ahead of the other fields because it decides which of them is required.
    auth.type = toml::read_tag(record.table(), "type", manifest::repository_auth_type_names());
    // The record did not read the tag itself, so it is told to pass over that key.
    record.ignore("type");
    if (auth.type == RepositoryAuthType::Command) {
        record.required("command", auth.command);
    } else {
        // emplace() creates the string that the record fills in, so env_var holds a value for each
        // type other than Command.
        record.required("env_var", auth.env_var.emplace());
    }
    record.read();
    return auth;
}

StorageConfig read_storage(const toml::Node& node) {
    StorageConfig storage;
    toml::RecordReader record(node, "struct StorageConfig");
    record.required("type", storage.type);
    record.optional("repository", storage.repository);
    record.optional("bucket", storage.bucket);
    record.optional("region", storage.region);
    record.optional("endpoint", storage.endpoint);
    record.optional("base_url", storage.base_url);
    record.read();
    return storage;
}

RepositoryDefinition read_definition(const toml::Node& node) {
    RepositoryDefinition definition;
    toml::RecordReader record(node, "struct RepositoryDefinition");
    record.required("name", definition.name);
    record.required("type", definition.type, [](const toml::Node& value) { return type_names().read(value); });
    // The value is read as a 32-bit integer and then widened, so it passes through the range
    // -2147483648 to 2147483647.
    record.optional("priority", definition.priority,
                    [](const toml::Node& value) -> std::int64_t { return value.integer<std::int32_t>(); });
    record.optional("auth", definition.auth, read_auth);
    record.optional("storage", definition.storage, read_storage);
    record.read();
    // The declared type is not passed in, so an entry can come out with a type and a connection
    // that disagree. validate_repository_auth reports that.
    definition.connection = toml::read_untagged<manifest::RepositoryConnection>(
        node, "RepositoryConfig",
        {manifest::read_git_marketplace_connection, manifest::read_http_registry_connection, read_zip_url,
         manifest::read_local_connection});
    return definition;
}

}  // namespace

std::vector<RepositoryDefinition> parse_repositories_toml(std::string_view text) {
    const ::toml::table document = toml::parse_toml(text);
    std::vector<RepositoryDefinition> definitions;
    toml::RecordReader record(toml::Node(document), "struct RepositoriesFile");
    // The key is optional, so a file without it gives an empty list.
    record.optional("repositories", definitions, toml::list_of(read_definition));
    record.read();
    return definitions;
}

}  // namespace plumewise::core::repository
