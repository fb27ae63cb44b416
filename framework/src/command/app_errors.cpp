/*
 * Builds the AppError values that callers throw: each factory pairs a Kind with a finished English
 * message. The Kind lets code tell failures apart without reading the text. Codes are part of the
 * message and come in several forms: "[E007]" in brackets, "E013:" or "CS002:" with a colon, or
 * none at all, so a search for a code has to allow for each form.
 */
#include "plumewise/framework/command/app_errors.hpp"

namespace plumewise::framework::command {

namespace {

// std::string has no operator+ for a string_view, so the factories convert each piece first. The
// copy also frees the message from the lifetime of the caller's text.
std::string text(std::string_view view) { return std::string(view); }

}  // namespace

AppError AppError::path_occupied(std::string_view path) {
    return {Kind::PathOccupied, "[E007] command path '" + text(path) + "' is already occupied"};
}

// `path` is whatever the alias collides with. The registry passes either the key of the command
// that owns the alias or, when a new alias hits an existing entry, the key the alias resolves to.
AppError AppError::alias_conflict(std::string_view alias, std::string_view path) {
    return {Kind::AliasConflict, "[E008] alias '" + text(alias) + "' conflicts with existing path '" + text(path) + "'"};
}

AppError AppError::env_var_empty_name() { return {Kind::EnvVarEmptyName, "environment variable name must not be empty"}; }

AppError AppError::env_var_empty_description(std::string_view name) {
    return {Kind::EnvVarEmptyDescription, "environment variable '" + text(name) + "' must have a description"};
}

AppError AppError::env_var_conflict(std::string_view name, std::string_view existing, std::string_view incoming) {
    return {Kind::EnvVarConflict, "environment variable '" + text(name) + "' has conflicting descriptions: '" +
                                      text(existing) + "' and '" + text(incoming) + "'"};
}

AppError AppError::self_install_options(std::string_view rejection) {
    return {Kind::SelfInstallOptions, "invalid self-install options: " + text(rejection)};
}

AppError AppError::command_not_found(std::string_view name) {
    return {Kind::CommandNotFound, "Command '" + text(name) + "' not found"};
}

AppError AppError::chat_feature_disabled() {
    return {Kind::ChatFeatureDisabled, "CHAT_FEATURE_DISABLED: `chat` is not part of this build"};
}

// Expects the application's name and the command words, as register_builtin joins them: "demo mcp
// install" gives "'demo mcp install' is not available yet in this build".
AppError AppError::not_available(std::string_view command_line) {
    return {Kind::NotAvailable, "'" + text(command_line) + "' is not available yet in this build"};
}

// The list of shells is fixed text and has to be kept equal to the enumeration in
// completion_command_spec.
AppError AppError::unsupported_shell(std::string_view shell) {
    return {Kind::UnsupportedShell,
            "E013: unsupported shell '" + text(shell) + "'; expected bash, zsh, fish, powershell, or pwsh"};
}

AppError AppError::script_not_utf8(std::string_view problem) {
    return {Kind::ScriptNotUtf8, "completion script not valid UTF-8: " + text(problem)};
}

AppError AppError::output_write(std::string_view path, std::string_view system_error) {
    return {Kind::OutputWrite, "CS002: failed to write to '" + text(path) + "': " + text(system_error)};
}

AppError AppError::yaml_serialization(std::string_view problem) {
    return {Kind::YamlSerialization, "CS003: YAML serialization error: " + text(problem)};
}

AppError AppError::json_serialization(std::string_view problem) {
    return {Kind::JsonSerialization, "CS004: JSON serialization error: " + text(problem)};
}

AppError AppError::doctor_errors(std::size_t errors) {
    return {Kind::DoctorErrors, "doctor: " + std::to_string(errors) + " error(s) found"};
}

// `supported` is inserted as it comes, so the caller has to join the agent keys into one readable
// list.
AppError AppError::unknown_mcp_agent(std::string_view agent, std::string_view supported) {
    return {Kind::UnknownMcpAgent, "unknown agent key '" + text(agent) + "'; supported: " + text(supported)};
}

AppError AppError::executable_unknown(std::string_view reason) {
    return {Kind::ExecutableUnknown, "[E010] failed to locate current executable: " + text(reason)};
}

AppError AppError::mcp_install(std::string_view message) { return {Kind::McpInstall, "[E011] " + text(message)}; }

// The one factory whose code comes from the caller; it is put before the message with a colon and
// no brackets, so code "X1" and message "no space" give "X1: no space".
AppError AppError::self_install(std::string_view code, std::string_view message) {
    return {Kind::SelfInstall, text(code) + ": " + text(message)};
}

}  // namespace plumewise::framework::command
