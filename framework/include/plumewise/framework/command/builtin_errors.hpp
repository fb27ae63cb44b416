#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace plumewise::framework {

/// A failure of one of the framework's built-in commands (`completion`, `spec`, `doctor`) that
/// the application prints and maps to its exit status; the text is the full message.
/// `self` failures carry their SI code in front of the message.
class BuiltinCommandError : public std::runtime_error {
public:
    enum class Kind {
        UnsupportedShell,   ///< E013
        ScriptNotUtf8,      ///< the completion script is not valid UTF-8
        OutputWrite,        ///< CS002
        YamlSerialization,  ///< CS003
        JsonSerialization,  ///< CS004
        DoctorErrors,       ///< at least one doctor finding is an error
        UnknownMcpAgent,    ///< an `mcp install` dry run names no agent of the table
        ExecutableUnknown,  ///< E010
        McpInstall,         ///< E011
        SelfInstall,        ///< SI001 to SI011
    };

    static BuiltinCommandError unsupported_shell(std::string_view shell);
    static BuiltinCommandError script_not_utf8(std::string_view problem);
    static BuiltinCommandError output_write(std::string_view path, std::string_view system_error);
    static BuiltinCommandError yaml_serialization(std::string_view problem);
    static BuiltinCommandError json_serialization(std::string_view problem);
    static BuiltinCommandError doctor_errors(std::size_t errors);
    /// `supported` is the agent keys joined with ", ".
    static BuiltinCommandError unknown_mcp_agent(std::string_view agent, std::string_view supported);
    static BuiltinCommandError executable_unknown(std::string_view reason);
    /// `message` is the failure with its own prefix ("failed to install MCP server: ...").
    static BuiltinCommandError mcp_install(std::string_view message);
    /// "<code>: <message>"
    static BuiltinCommandError self_install(std::string_view code, std::string_view message);

    Kind kind() const noexcept { return kind_; }

private:
    BuiltinCommandError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind_;
};

}  // namespace plumewise::framework
