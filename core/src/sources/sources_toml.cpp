// Reading `sources.toml`, and creating it empty when it is missing.

#include <algorithm>
#include <system_error>

#include "plumewise/core/model/core_file_write.hpp"
#include "plumewise/core/model/read_text_file.hpp"
#include "plumewise/core/sources/sources_error.hpp"
#include "plumewise/core/sources/sources_manager.hpp"
#include "plumewise/core/toml/emitter.hpp"
#include "plumewise/core/toml/parse.hpp"
#include "plumewise/core/toml/toml_record.hpp"
#include "plumewise/core/toml/variants.hpp"

namespace plumewise::core::sources {

namespace fs = std::filesystem;

namespace {

// Each kind is tied to its spelling in the file by the table below. A new kind needs an entry
// there and a case in the matching reader.
enum class SourceKind { Git, ZipUrl, Local };
enum class AuthKind { Pat, SshKey, Basic };

const toml::EnumNames<SourceKind>& source_kinds() {
    // Built on the first call and shared afterwards; the language makes this initialization
    // thread-safe.
    static const toml::EnumNames<SourceKind> names{
        {SourceKind::Git, "git"}, {SourceKind::ZipUrl, "zip-url"}, {SourceKind::Local, "local"}};
    return names;
}

const toml::EnumNames<AuthKind>& auth_kinds() {
    static const toml::EnumNames<AuthKind> names{
        {AuthKind::Pat, "pat"}, {AuthKind::SshKey, "ssh-key"}, {AuthKind::Basic, "basic"}};
    return names;
}

// The tag has to be read first, because it decides which alternative is created and so which keys
// are required: "pat" needs env_var, while "basic" needs username and password_env.
SourceAuth read_auth(const toml::Node& node) {
    toml::RecordReader record(node, "internally tagged enum SourceAuth");
    const AuthKind kind = toml::read_tag(record.table(), "type", auth_kinds());
    // The tag was already taken by read_tag, so the record is told to pass over it.
    record.ignore("type");
    SourceAuth auth;
    switch (kind) {
        case AuthKind::Pat:
            // The record is given a reference into the alternative just created, so auth must not
            // change its alternative before read() has run.
            record.required("env_var", auth.emplace<PatSourceAuth>().env_var);
            break;
        case AuthKind::SshKey:
            record.required("path", auth.emplace<SshKeySourceAuth>().path);
            break;
        case AuthKind::Basic: {
            auto& basic = auth.emplace<BasicSourceAuth>();
            record.required("username", basic.username);
            record.required("password_env", basic.password_env);
            break;
        }
    }
    record.read();
    return auth;
}

// Works like read_auth, with the tag choosing the alternative. The git and zip-url kinds may hold
// a nested auth table, which read_auth handles; a local source has only a path.
SourceConfig read_source(const toml::Node& node) {
    toml::RecordReader record(node, "internally tagged enum SourceConfig");
    const SourceKind kind = toml::read_tag(record.table(), "type", source_kinds());
    record.ignore("type");
    SourceConfig source;
    switch (kind) {
        case SourceKind::Git: {
            auto& git = source.emplace<GitSource>();
            record.required("url", git.url);
            record.optional("branch", git.branch);
            record.optional("tag", git.tag);
            record.optional("auth", git.auth, read_auth);
            break;
        }
        case SourceKind::ZipUrl: {
            auto& zip = source.emplace<ZipUrlSource>();
            record.required("base_url", zip.base_url);
            record.optional("auth", zip.auth, read_auth);
            break;
        }
        case SourceKind::Local:
            // The path is stored as written; list_local_skills resolves a relative one when it
            // lists the source.
            record.required("path", source.emplace<LocalSource>().path);
            break;
    }
    record.read();
    return source;
}

SourceDefinition read_definition(const toml::Node& node) {
    SourceDefinition definition;
    toml::RecordReader record(node, "struct SourceDefinition");
    record.required("name", definition.name);
    record.required("source", definition.source, read_source);
    record.optional("priority", definition.priority);
    record.read();
    return definition;
}

std::vector<SourceDefinition> parse_sources_toml(std::string_view text) {
    const ::toml::table document = toml::parse_toml(text);
    std::vector<SourceDefinition> definitions;
    toml::RecordReader record(toml::Node(document), "struct SourcesFile");
    // A file without a sources key is valid and gives an empty list. Definitions stay in file
    // order, and repeated names pass through to load_sources_toml, which settles them.
    record.optional("sources", definitions, toml::list_of(read_definition));
    record.read();
    return definitions;
}

void create_empty_file(const fs::path& path) {
    const std::string text = toml::write_error_as(ServiceError::Kind::Source, "Serialize error: ", [] {
        toml::Table document;
        // The empty array is written out so that the new file already shows the key
        // parse_sources_toml looks for.
        document.set("sources", toml::Array{});
        return toml::render_document(document);
    });
    try {
        model::write_file_atomic(path, text);
    } catch (const std::system_error& failure) {
        throw sources_io_error(IoError(failure.code()));
    }
}

std::string read_config(const fs::path& path) {
    try {
        return model::read_text_file(path);
    } catch (const ServiceError& failure) {
        const IoError* io = failure.io_error();
        // A missing file gets its own error, which can still happen after the existence check in
        // load_sources_toml if the file is removed in between. A failure that carries no IoError
        // is given the generic io_error code and keeps its text.
        if (io && io->code() == std::errc::no_such_file_or_directory) throw sources_config_not_found(path);
        throw sources_io_error(io ? *io : IoError(std::make_error_code(std::errc::io_error), failure.what()));
    }
}

}  // namespace

// Replaces the manager's sources with those in its config file. Reading and parsing finish before
// replace_sources is called, so a failure on the way throws and leaves the manager's current
// sources in place.
void load_sources_toml(SourcesManager& manager) {
    const fs::path& path = manager.config_path();
    std::error_code error;
    if (!fs::exists(path, error)) {
        // The file is created first, so if that write fails the manager is not emptied.
        create_empty_file(path);
        manager.replace_sources({});
        return;
    }

    std::vector<SourceDefinition> definitions = toml::read_error_as(
        ServiceError::Kind::Source, "Parse error: ", [&] { return parse_sources_toml(read_config(path)); });
    // The order matters only for repeated names, since the map below keeps none. The last one
    // assigned wins: of two "acme" entries with priorities 1 and 5, the one with 5 stays, and with
    // equal priorities the later one in the file stays.
    std::stable_sort(definitions.begin(), definitions.end(),
                     [](const SourceDefinition& a, const SourceDefinition& b) { return a.priority < b.priority; });
    std::unordered_map<std::string, SourceDefinition> sources;
    for (SourceDefinition& definition : definitions) {
        // The name is copied out first because the definition, which holds it, is moved into the
        // map by the same call that needs the key.
        std::string name = definition.name;
        sources.insert_or_assign(std::move(name), std::move(definition));
    }
    manager.replace_sources(std::move(sources));
}

}  // namespace plumewise::core::sources
