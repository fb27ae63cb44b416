/*
 * Turns the command registry into a plain document of commands, then that document into ordered
 * JSON. The first half copies each visible entry out of the registry and sorts the result by path;
 * the second half walks the document and never looks at the registry again. Objects keep their
 * keys in the order the code inserts them, so moving an assignment changes the output text. Values
 * that are absent stay in the output as null and empty lists as [], which gives the objects of one
 * kind the same set of keys.
 */
#include <algorithm>

#include "plumewise/framework/command_surface/command_surface.hpp"
#include "plumewise/framework/mcp/tool_input_schema.hpp"
#include "plumewise/foundation/text/join.hpp"

namespace plumewise::framework::command_surface {

namespace {

CliSpecArg cli_spec_arg(const spec::ArgSpec& arg) {
    return CliSpecArg{
        .name = arg.name,
        .kind = spec::exported_name(arg.kind),
        .short_form = arg.short_letter ? std::optional(std::string(1, *arg.short_letter)) : std::nullopt,
        .long_form = arg.long_name,
        .value_type = spec::exported_name(arg.value_type),
        .cardinality = spec::exported_name(arg.cardinality),
        .default_value = arg.default_value ? std::optional(spec::to_text(*arg.default_value)) : std::nullopt,
        .help = arg.help,
    };
}

}  // namespace

// An empty result means the command is hidden and the caller did not ask for hidden ones; it is
// not an error. The entry must carry a spec, since the pointer is followed without a test. With
// `include_hidden` set, the exported `hidden` flag still lets a reader tell such commands apart.
std::optional<CliSpecCommand> cli_spec_command_from_entry(std::string_view key, const command::CommandEntry& entry,
                                                          bool include_hidden) {
    const spec::CommandSpec& spec = *entry.spec;
    if (spec.hidden && !include_hidden) return std::nullopt;
    CliSpecCommand command{
        .path = std::string(key),
        .id = entry.id,
        .summary = spec.summary,
        .syntax = spec.syntax,
        .category = spec.category,
        .help_order = spec.help_order,
        .hidden = spec.hidden,
        .deprecated = spec.deprecated,
        .aliases = spec.aliases,
        .args = {},
        .input_schema = mcp::arg_spec_to_json_schema(spec.args),
        .examples = spec.examples,
        .env_vars = {},
        .exit_codes = {},
        .notes = spec.notes,
    };
    // Arguments keep the order in which the spec declares them, unlike commands, which are sorted
    // later.
    std::transform(spec.args.begin(), spec.args.end(), std::back_inserter(command.args), cli_spec_arg);
    for (const spec::EnvVarSpec& var : spec.env_vars) command.env_vars.push_back({var.name, var.description});
    for (const spec::ExitCodeSpec& code : spec.exit_codes) command.exit_codes.push_back({code.code, code.description});
    return command;
}

CliSpecDocument build_cli_spec_document(const command::CommandRegistry& registry, std::string_view app_name,
                                        std::string_view app_version, bool include_hidden) {
    CliSpecDocument document;
    document.app = {std::string(app_name), std::string(app_version)};
    for (const auto& [key, entry] : registry.entries()) {
        if (auto command = cli_spec_command_from_entry(key, entry, include_hidden)) {
            document.commands.push_back(std::move(*command));
        }
    }
    // Paths are compared byte by byte, so "Zip" comes before "add", and output does not depend on
    // how the registry orders its entries. Being stable, the sort would leave equal paths in
    // registry order.
    std::stable_sort(document.commands.begin(), document.commands.end(),
                     [](const CliSpecCommand& a, const CliSpecCommand& b) { return a.path < b.path; });
    return document;
}

namespace {

using nlohmann::ordered_json;

// Writes an explicit null for an absent value, so that the key is still present and a reader can
// tell "not set" from an empty text.
template <typename T>
ordered_json or_null(const std::optional<T>& value) {
    return value ? ordered_json(*value) : ordered_json(nullptr);
}

// The keys here are in snake_case, while `command_json` writes camelCase ones such as "helpOrder".
// Both spellings are part of the output, so making them alike would change what readers of the
// JSON have to look up.
ordered_json arg_json(const CliSpecArg& arg) {
    return {{"name", arg.name},
            {"kind", arg.kind},
            {"short", or_null(arg.short_form)},
            {"long", or_null(arg.long_form)},
            {"value_type", arg.value_type},
            {"cardinality", arg.cardinality},
            {"default", or_null(arg.default_value)},
            {"help", arg.help}};
}

template <typename T, typename F>
ordered_json array_of(const std::vector<T>& items, F to_json) {
    // Starts from an explicit array because a default-built JSON value is null: without this, a
    // command with no aliases would show null in place of [].
    ordered_json array = ordered_json::array();
    for (const T& item : items) array.push_back(to_json(item));
    return array;
}

ordered_json command_json(const CliSpecCommand& command) {
    ordered_json json = ordered_json::object();
    json["path"] = command.path;
    json["id"] = command.id;
    json["summary"] = command.summary;
    json["syntax"] = or_null(command.syntax);
    json["category"] = or_null(command.category);
    json["helpOrder"] = or_null(command.help_order);
    json["hidden"] = command.hidden;
    json["deprecated"] = or_null(command.deprecated);
    json["aliases"] = array_of(command.aliases, [](const std::string& alias) { return ordered_json(alias); });
    json["args"] = array_of(command.args, arg_json);
    // Converted member by member from the sorted tree, so the keys stay in ascending order.
    json["inputSchema"] = ordered_json(command.input_schema);
    json["examples"] = array_of(command.examples, [](const std::string& example) { return ordered_json(example); });
    json["envVars"] = array_of(command.env_vars, [](const CliSpecEnvVar& var) {
        // Two pairs that each begin with a string are read by the library as an object, not as an
        // array of arrays.
        return ordered_json{{"name", var.name}, {"description", var.description}};
    });
    json["exitCodes"] = array_of(command.exit_codes, [](const CliSpecExitCode& code) {
        return ordered_json{{"code", code.code}, {"description", code.description}};
    });
    json["notes"] = or_null(command.notes);
    return json;
}

}  // namespace

ordered_json cli_spec_to_json(const CliSpecDocument& document) {
    ordered_json json = ordered_json::object();
    json["schemaVersion"] = document.schema_version;
    json["app"] = {{"name", document.app.name}, {"version", document.app.version}};
    json["commands"] = array_of(document.commands, command_json);
    return json;
}

}  // namespace plumewise::framework::command_surface
