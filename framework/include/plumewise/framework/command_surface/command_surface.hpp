#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "plumewise/framework/command/command_handler.hpp"
#include "plumewise/framework/command/command_registry.hpp"

namespace plumewise::framework::command {
class RunContext;
}  // namespace plumewise::framework::command

namespace plumewise::framework::command_surface {

/// The schema identifier of the command surface document.
inline constexpr std::string_view kCommandSurfaceSchema = "hearthdeck.command-surface.v1";

struct CliSpecArg {
    std::string name;
    std::string kind;  ///< "flag", "option" or "positional"
    std::optional<std::string> short_form;
    std::optional<std::string> long_form;
    std::string value_type;  ///< "string", ..., "enum:a,b"
    std::string cardinality;
    std::optional<std::string> default_value;
    std::string help;
};

struct CliSpecEnvVar {
    std::string name;
    std::string description;
};

struct CliSpecExitCode {
    std::int32_t code = 0;
    std::string description;
};

struct CliSpecCommand {
    std::string path;
    std::string id;
    std::string summary;
    std::optional<std::string> syntax;
    std::optional<std::string> category;
    std::optional<std::uint32_t> help_order;
    bool hidden = false;
    std::optional<std::string> deprecated;
    std::vector<std::string> aliases;
    std::vector<CliSpecArg> args;
    nlohmann::json input_schema;  ///< keys in ascending order
    std::vector<std::string> examples;
    std::vector<CliSpecEnvVar> env_vars;
    std::vector<CliSpecExitCode> exit_codes;
    std::optional<std::string> notes;
};

struct CliSpecApp {
    std::string name;
    std::string version;
};

/// The whole command surface of an application: its commands sorted by path.
struct CliSpecDocument {
    std::string schema_version{kCommandSurfaceSchema};
    CliSpecApp app;
    std::vector<CliSpecCommand> commands;
};

/// The record of one command, or nothing when it is hidden and hidden ones are not asked for.
std::optional<CliSpecCommand> cli_spec_command_from_entry(std::string_view key, const command::CommandEntry& entry,
                                                          bool include_hidden);

/// The document of the registry's commands (groups are not exported), sorted by path bytes.
CliSpecDocument build_cli_spec_document(const command::CommandRegistry& registry, std::string_view app_name,
                                        std::string_view app_version, bool include_hidden);

/// The document as a JSON tree with the fields in document order; every field is present.
nlohmann::ordered_json cli_spec_to_json(const CliSpecDocument& document);

/// Renderings of the document. The JSON and YAML ones throw AppError (CS004, CS003).
std::string render_cli_spec_json(const CliSpecDocument& document);
std::string render_cli_spec_yaml(const CliSpecDocument& document);
std::string render_cli_spec_markdown(const CliSpecDocument& document);

/// Renders the document in `format` ("json", "yaml" or "markdown") and prints it with a line
/// break, or writes it as it is to `output`, which is replaced whole or left as it was. An
/// unknown format is printed as CS001 and thrown as UsageError; a failed file write throws
/// AppError CS002; a failed write to standard output throws std::system_error.
void export_command_surface(std::string_view format, const std::optional<std::filesystem::path>& output,
                            const CliSpecDocument& document, command::RunContext& context);

/// The handler of `spec` for the application `app_name` `app_version`.
std::shared_ptr<command::CommandHandler> spec_command_handler(std::string app_name, std::string app_version);

}  // namespace plumewise::framework::command_surface
