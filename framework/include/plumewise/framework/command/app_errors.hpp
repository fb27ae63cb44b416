#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace plumewise::framework::command {

/// A usage problem that the run loop has already printed. Whoever catches it must not print
/// it again; it only decides the exit status.
class UsageError : public std::runtime_error {
public:
    explicit UsageError(const std::string& message) : std::runtime_error(message) {}

    static constexpr std::string_view diagnostic_name = "UsageError";
};

/// The framework's one failure for the application to report: a refused declaration while the
/// application is built, a failure of the run loop, or one of a built-in command. The text is
/// the whole message to show; no caller branches on more than the kind.
class AppError : public std::runtime_error {
public:
    enum class Kind {
        // Declaring the application.
        PathOccupied,             ///< E007
        AliasConflict,            ///< E008
        EnvVarEmptyName,          ///< an environment variable without a name
        EnvVarEmptyDescription,   ///< an environment variable without a description
        EnvVarConflict,           ///< one variable declared with two descriptions
        SelfInstallOptions,       ///< a self-install setting was rejected
        // Running it.
        CommandNotFound,          ///< the matched path names no command
        ChatFeatureDisabled,      ///< `chat` is not part of this build
        NotAvailable,             ///< a command whose body this build does not have yet
        // The built-in commands.
        UnsupportedShell,         ///< E013
        ScriptNotUtf8,            ///< the completion script is not valid UTF-8
        OutputWrite,              ///< CS002
        YamlSerialization,        ///< CS003
        JsonSerialization,        ///< CS004
        DoctorErrors,             ///< at least one doctor finding is an error
        UnknownMcpAgent,          ///< an `mcp install` dry run names no agent of the table
        ExecutableUnknown,        ///< E010
        McpInstall,               ///< E011
        SelfInstall,              ///< SI001 to SI011
    };

    static AppError path_occupied(std::string_view path);
    static AppError alias_conflict(std::string_view alias, std::string_view path);
    static AppError env_var_empty_name();
    static AppError env_var_empty_description(std::string_view name);
    static AppError env_var_conflict(std::string_view name, std::string_view existing, std::string_view incoming);
    /// `rejection` is the reason the settings were refused.
    static AppError self_install_options(std::string_view rejection);

    static AppError command_not_found(std::string_view name);
    static AppError chat_feature_disabled();
    /// The one "not available yet" failure, for the framework's built-ins and the application's
    /// own bodies alike; `command_line` is the program name and the command words.
    static AppError not_available(std::string_view command_line);

    static AppError unsupported_shell(std::string_view shell);
    static AppError script_not_utf8(std::string_view problem);
    static AppError output_write(std::string_view path, std::string_view system_error);
    static AppError yaml_serialization(std::string_view problem);
    static AppError json_serialization(std::string_view problem);
    static AppError doctor_errors(std::size_t errors);
    /// `supported` is the agent keys joined with ", ".
    static AppError unknown_mcp_agent(std::string_view agent, std::string_view supported);
    static AppError executable_unknown(std::string_view reason);
    /// `message` is the failure with its own prefix ("failed to install MCP server: ...").
    static AppError mcp_install(std::string_view message);
    /// "<code>: <message>"
    static AppError self_install(std::string_view code, std::string_view message);

    Kind kind() const noexcept { return kind_; }

private:
    AppError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind_;
};

}  // namespace plumewise::framework::command
