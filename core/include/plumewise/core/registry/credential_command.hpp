#pragma once

// Credential commands: external programs, configured as an argument vector, whose first line of
// standard output is a registry token. They run without a shell, in the product configuration
// folder, with the program's own environment.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "plumewise/core/errors/errors.hpp"
#include "plumewise/foundation/process/credential_child.hpp"

namespace plumewise::core::registry {

inline constexpr std::chrono::seconds kCredentialCommandTimeLimit{30};
/// The most output a command may print; one byte more stops it.
inline constexpr std::size_t kCredentialCommandOutputLimit = foundation::process::kCredentialOutputLimit;

/// What one run of a credential command needs to know of its surroundings.
struct CredentialCommandContext {
    std::filesystem::path working_dir;  ///< the product configuration folder
    std::chrono::milliseconds time_limit = kCredentialCommandTimeLimit;
    bool stdin_is_terminal = false;
    bool stderr_is_terminal = false;
};

/// The context of a run now: the product configuration folder, the 30-second limit and whether
/// this process's standard input and standard error are terminals. Throws ServiceError Config
/// "Cannot run a credential command: Plumewise's config directory is unknown on this platform".
CredentialCommandContext credential_command_config_dir();

/// Runs the command and returns the token of its first output line. Only a command that has both
/// terminals may read this process's standard input and show its standard error; any other sees
/// `PLUMEWISE_INTERACTIVE=0` and an empty input. A command that passes the time limit or prints
/// too much is killed, with whatever it started, and reaped. Throws ServiceError: Config for an
/// empty vector, else the Custom text of `credential_command_error`.
std::string run_credential_command(const std::vector<std::string>& argv, const CredentialCommandContext& context);

enum class TokenLineProblem {
    NoToken,  ///< "printed no token"
    NotUtf8,  ///< "printed a token that is not valid UTF-8"
};

/// The first line of a command's output without its trailing CR and LF bytes, or why it is no
/// token. Leading and inner blanks stay.
std::variant<std::string, TokenLineProblem> take_token_line(std::string_view output);

/// ServiceError Custom "Credential command '{program}' {problem}".
ServiceError credential_command_error(std::string_view program, std::string_view problem);

}  // namespace plumewise::core::registry
