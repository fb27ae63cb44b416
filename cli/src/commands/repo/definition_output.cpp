/*
 * Turns repository definitions into text or JSON for display, without reading or writing files
 * itself. connection_fields flattens the connection variant into a common list of fields, and the
 * detail renderers and the JSON entry loop over it, so they stay in step when a connection member
 * is added there. The two render functions choose by output format. A list as table, grid or XML
 * omits the connection, while JSON uses the same full entry for lists and single repositories.
 */
#include "commands/repo/definition_output.hpp"

#include <nlohmann/json.hpp>
#include <variant>

#include "plumewise/cli/json_boundary/cli_error.hpp"
#include "plumewise/cli/output/output_format.hpp"
#include "plumewise/core/repository/storage_config_text.hpp"

namespace plumewise::cli::repo {

namespace {

namespace manifest = core::manifest;
using core::repository::RepositoryAuth;
using core::repository::RepositoryAuthType;
using core::repository::RepositoryDefinition;

constexpr std::string_view kXmlDeclarationLine = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// One member of a connection: its JSON member (also the grid key and the XML element), its
// label in the table, and its value; only a git marketplace's branch and tag may be unset.
struct ConnectionField {
    // Key and label are views, so they must point to text that outlives the field;
    // connection_fields uses string literals.
    std::string_view key;
    std::string_view label;
    std::optional<std::string> value;
};

// The order of fields is the order of output. An unset branch or tag is still returned, without a
// value: the JSON entry needs it for its null, and the text renderers skip it. The last line
// assumes the local alternative, so a further variant type without its own test would make
// std::get throw.
std::vector<ConnectionField> connection_fields(const core::manifest::RepositoryConnection& config) {
    if (const auto* git = std::get_if<manifest::GitMarketplaceConnection>(&config)) {
        return {{"url", "URL", git->url}, {"branch", "Branch", git->branch}, {"tag", "Tag", git->tag}};
    }
    if (const auto* http = std::get_if<manifest::HttpRegistryConnection>(&config)) {
        return {{"index_url", "Index URL", http->index_url}};
    }
    if (const auto* zip = std::get_if<manifest::ZipUrlConnection>(&config)) {
        return {{"base_url", "Base URL", zip->zip_url}};
    }
    return {{"path", "Path", std::get<manifest::LocalConnection>(config).path}};
}

// Taken from the type member, not from the connection variant, so the two must agree or the type
// shown will not match the fields shown.
std::string type_word(const RepositoryDefinition& definition) {
    return std::string(manifest::repository_kind_name(definition.type));
}

std::string auth_word(const RepositoryAuth& auth) {
    return std::string(core::manifest::repository_auth_type_name(auth.type));
}

// Inserts the value as it stands, so free text has to pass through xml_escape first, as list_xml
// does with the name.
std::string xml_attribute(std::string_view name, std::string_view value) {
    return " " + std::string(name) + "=\"" + std::string(value) + "\"";
}

// Command auth is described by its whole argument list under `command`; the other types give the
// name of the token's variable under `env_var`, not the token.
nlohmann::ordered_json auth_json(const RepositoryAuth& auth) {
    nlohmann::ordered_json value{{"type", auth_word(auth)}};
    if (auth.type == RepositoryAuthType::Command) {
        value["command"] = auth.command;
    } else {
        value["env_var"] = core::manifest::token_variable(auth);
    }
    return value;
}

// An unset member becomes an explicit null, so the same six keys appear for each storage.
nlohmann::ordered_json storage_json(const core::repository::StorageConfig& storage) {
    const auto optional = [](const std::optional<std::string>& text) {
        return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
    };
    return {{"type", storage.type},
            {"repository", optional(storage.repository)},
            {"bucket", optional(storage.bucket)},
            {"region", optional(storage.region)},
            {"endpoint", optional(storage.endpoint)},
            {"base_url", optional(storage.base_url)}};
}

// Auth is added before the closing bracket, so an entry of priority 0 without auth ends in
// `priority: 0)`.
std::string list_table(const std::vector<RepositoryDefinition>& definitions) {
    std::string text = "Configured Repositories (" + std::to_string(definitions.size()) + "):\n";
    for (const RepositoryDefinition& definition : definitions) {
        text += "  \u2022 " + definition.name + " (type: " + type_word(definition) +
                ", priority: " + std::to_string(definition.priority) +
                format_auth_suffix(definition.auth, ", auth: ", "") + ")\n";
    }
    return text;
}

std::string list_grid(const std::vector<RepositoryDefinition>& definitions) {
    std::string text;
    for (const RepositoryDefinition& definition : definitions) {
        text += "- " + definition.name + " [" + type_word(definition) +
                "] priority=" + std::to_string(definition.priority) +
                format_auth_suffix(definition.auth, " auth=", "") + "\n";
    }
    return text;
}

// An empty list still gives an opening and a closing root element. The auth prefix holds the space
// and the opening quote and the suffix the closing quote, so without auth the whole attribute
// vanishes.
std::string list_xml(const std::vector<RepositoryDefinition>& definitions) {
    std::string text = std::string(kXmlDeclarationLine) + "<repositories>\n";
    for (const RepositoryDefinition& definition : definitions) {
        text += "  <repository" + xml_attribute("name", output::xml_escape(definition.name)) +
                xml_attribute("type", type_word(definition)) +
                xml_attribute("priority", std::to_string(definition.priority)) +
                format_auth_suffix(definition.auth, " auth=\"", "\"") + " />\n";
    }
    return text + "</repositories>\n";
}

// Shows only the program of a command, not its arguments, which the JSON entry does include. The
// empty check is needed because front on an empty vector is undefined; such an auth prints as
// `command ()`.
std::string auth_detail(const RepositoryAuth& auth) {
    if (auth.type == RepositoryAuthType::Command) {
        return "command (" + (auth.command.empty() ? std::string() : auth.command.front()) + ")";
    }
    return auth_word(auth) + " (env " + core::manifest::token_variable(auth) + ")";
}

// Among table, grid and XML, only this form prints the auth detail and the storage.
std::string info_table(const RepositoryDefinition& definition) {
    std::string text = "Repository: " + definition.name + "\n  Type: " + type_word(definition) +
                       "\n  Priority: " + std::to_string(definition.priority) + "\n";
    for (const ConnectionField& field : connection_fields(definition.connection)) {
        if (field.value) text += "  " + std::string(field.label) + ": " + *field.value + "\n";
    }
    if (definition.auth) text += "  Auth: " + auth_detail(*definition.auth) + "\n";
    if (definition.storage) text += "  Storage: " + core::repository::storage_config_text(*definition.storage) + "\n";
    return text;
}

// Uses the same connection keys as the JSON entry, one key=value line each; an unset field leaves
// no line.
std::string info_grid(const RepositoryDefinition& definition) {
    std::string text = "name=" + definition.name + "\ntype=" + type_word(definition) +
                       "\npriority=" + std::to_string(definition.priority) + "\n";
    for (const ConnectionField& field : connection_fields(definition.connection)) {
        if (field.value) text += std::string(field.key) + "=" + *field.value + "\n";
    }
    if (definition.auth) text += "auth=" + auth_word(*definition.auth) + "\n";
    return text;
}

std::string info_xml(const RepositoryDefinition& definition) {
    std::string text = std::string(kXmlDeclarationLine) + "<repository>\n  <name>" + output::xml_escape(definition.name) +
                       "</name>\n  <type>" + type_word(definition) + "</type>\n  <priority>" +
                       std::to_string(definition.priority) + "</priority>\n  <config" +
                       xml_attribute("kind", type_word(definition)) + ">\n";
    for (const ConnectionField& field : connection_fields(definition.connection)) {
        // An unset branch or tag gives no element, since an empty one could be read as an empty
        // value.
        if (!field.value) continue;
        const std::string key(field.key);
        text += "    <" + key + ">" + output::xml_escape(*field.value) + "</" + key + ">\n";
    }
    text += "  </config>\n";
    if (definition.auth) text += "  <auth" + xml_attribute("type", auth_word(*definition.auth)) + " />\n";
    return text + "</repository>\n";
}

}  // namespace

std::string repo_json_text(const nlohmann::ordered_json& document) {
    try {
        // By default dump throws when a string is not valid UTF-8, which a name or path typed by
        // the user can cause; the failure is turned into a CliError so that callers meet one error
        // type.
        return document.dump(2);
    } catch (const nlohmann::json::exception& failure) {
        throw json_boundary::CliError::config(std::string("Failed to serialize JSON: ") + failure.what());
    }
}

nlohmann::ordered_json repository_entry_json(const RepositoryDefinition& definition) {
    // Connection fields sit at the same level as name, type and priority, so a new field key must
    // differ from those or it overwrites them. ordered_json keeps insertion order, so the output
    // follows these statements. Unset fields, auth and storage are written as null rather than
    // left out.
    nlohmann::ordered_json document{
        {"name", definition.name}, {"type", type_word(definition)}, {"priority", definition.priority}};
    for (const ConnectionField& field : connection_fields(definition.connection)) {
        document[std::string(field.key)] = field.value ? nlohmann::ordered_json(*field.value) : nullptr;
    }
    document["auth"] = definition.auth ? auth_json(*definition.auth) : nullptr;
    document["storage"] = definition.storage ? storage_json(*definition.storage) : nullptr;
    return document;
}

// Gives an empty string without auth, so callers can append the result untested. With prefix `
// auth="`, suffix `"` and the word `bearer` the result is ` auth="bearer"`.
std::string format_auth_suffix(const std::optional<RepositoryAuth>& auth, std::string_view prefix,
                               std::string_view suffix) {
    if (!auth) return {};
    return std::string(prefix) + auth_word(*auth) + std::string(suffix);
}

// JSON and XML return before the empty check, so a program reading them gets a document such as
// `[]` and not the sentence meant for people.
std::string render_repository_list(const std::vector<RepositoryDefinition>& definitions, output::OutputFormat format) {
    switch (format) {
        case output::OutputFormat::Json: {
            nlohmann::ordered_json array = nlohmann::ordered_json::array();
            for (const RepositoryDefinition& definition : definitions) array.push_back(repository_entry_json(definition));
            return repo_json_text(array);
        }
        case output::OutputFormat::Xml: return list_xml(definitions);
        case output::OutputFormat::Grid:
        case output::OutputFormat::Table: break;
    }
    if (definitions.empty()) return "No repositories configured.";
    return format == output::OutputFormat::Grid ? list_grid(definitions) : list_table(definitions);
}

std::string render_repository_info(const RepositoryDefinition& definition, output::OutputFormat format) {
    switch (format) {
        case output::OutputFormat::Json: return repo_json_text(repository_entry_json(definition));
        case output::OutputFormat::Xml: return info_xml(definition);
        case output::OutputFormat::Grid: return info_grid(definition);
        case output::OutputFormat::Table: break;
    }
    return info_table(definition);
}

}  // namespace plumewise::cli::repo
