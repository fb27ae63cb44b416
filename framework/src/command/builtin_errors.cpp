/*
 * Builds BuiltinCommandError values, each from a Kind and a finished message, for failures of the
 * built-in commands such as output, serialization, completion and installation. The messages have
 * the same wording as those of the AppError factories of the same names. They are separate
 * strings, though, so a change to a text or code here does not reach the other type and has to be
 * made in both.
 */
#include "plumewise/framework/command/builtin_errors.hpp"

namespace plumewise::framework {

namespace {

// Turns a view into a string so that it can be joined with +, and gives the message its own copy.
std::string text(std::string_view view) { return std::string(view); }

}  // namespace

BuiltinCommandError BuiltinCommandError::unsupported_shell(std::string_view shell) {
    return {Kind::UnsupportedShell,
            "E013: unsupported shell '" + text(shell) + "'; expected bash, zsh, fish, powershell, or pwsh"};
}

BuiltinCommandError BuiltinCommandError::script_not_utf8(std::string_view problem) {
    return {Kind::ScriptNotUtf8, "completion script not valid UTF-8: " + text(problem)};
}

BuiltinCommandError BuiltinCommandError::output_write(std::string_view path, std::string_view system_error) {
    return {Kind::OutputWrite, "CS002: failed to write to '" + text(path) + "': " + text(system_error)};
}

BuiltinCommandError BuiltinCommandError::yaml_serialization(std::string_view problem) {
    return {Kind::YamlSerialization, "CS003: YAML serialization error: " + text(problem)};
}

BuiltinCommandError BuiltinCommandError::json_serialization(std::string_view problem) {
    return {Kind::JsonSerialization, "CS004: JSON serialization error: " + text(problem)};
}

// The count is only formatted, not tested: 2 gives "doctor: 2 error(s) found", and 0 would still
// build an error.
BuiltinCommandError BuiltinCommandError::doctor_errors(std::size_t errors) {
    return {Kind::DoctorErrors, "doctor: " + std::to_string(errors) + " error(s) found"};
}

BuiltinCommandError BuiltinCommandError::unknown_mcp_agent(std::string_view agent, std::string_view supported) {
    return {Kind::UnknownMcpAgent, "unknown agent key '" + text(agent) + "'; supported: " + text(supported)};
}

BuiltinCommandError BuiltinCommandError::executable_unknown(std::string_view reason) {
    return {Kind::ExecutableUnknown, "[E010] failed to locate current executable: " + text(reason)};
}

BuiltinCommandError BuiltinCommandError::mcp_install(std::string_view message) {
    return {Kind::McpInstall, "[E011] " + text(message)};
}

// The caller chooses the code, which is written in front of the message without brackets.
BuiltinCommandError BuiltinCommandError::self_install(std::string_view code, std::string_view message) {
    return {Kind::SelfInstall, text(code) + ": " + text(message)};
}

}  // namespace plumewise::framework
