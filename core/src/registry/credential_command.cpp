/*
 * Runs a user-configured program and takes the first line of its standard output as a token.
 * credential_command_config_dir prepares the working directory and terminal flags, the caller may
 * set a time limit, and run_credential_command starts the child, checks how it ended and hands its
 * output to take_token_line. Failures become ServiceError texts that name the program but do not
 * quote what it printed.
 */
#include "plumewise/core/registry/credential_command.hpp"

#include <unistd.h>

#include <algorithm>
#include <system_error>

#include "plumewise/foundation/platform/product_dirs.hpp"
#include "plumewise/foundation/process/credential_child.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::core::registry {

namespace fs = std::filesystem;
namespace process = foundation::process;

namespace {

// Works on single characters without the locale, unlike std::isspace, so the result is the same in
// every environment.
bool is_ascii_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

std::string problem_text(TokenLineProblem problem) {
    return problem == TokenLineProblem::NoToken ? "printed no token" : "printed a token that is not valid UTF-8";
}

}  // namespace

// Leaves time_limit to the caller, which sets it before the run. The terminal flags describe this
// process's own standard input and standard error.
CredentialCommandContext credential_command_config_dir() {
    std::optional<fs::path> folder = foundation::platform::product_config_dir();
    if (!folder) {
        throw ServiceError::config(
            "Cannot run a credential command: Plumewise's config directory is unknown on this platform");
    }
    return CredentialCommandContext{.working_dir = std::move(*folder),
                                    .stdin_is_terminal = ::isatty(STDIN_FILENO) == 1,
                                    .stderr_is_terminal = ::isatty(STDERR_FILENO) == 1};
}

std::string run_credential_command(const std::vector<std::string>& argv, const CredentialCommandContext& context) {
    // This check must precede front(), which is undefined on an empty vector.
    if (argv.empty()) throw ServiceError::config("Credential command is empty; set command = [\"program\", \"arg\", ...]");
    const std::string& program = argv.front();

    std::error_code error;
    // An existing directory is no error here, so repeated runs pass; the error_code overload lets
    // a failure be reported with the program's name.
    fs::create_directories(context.working_dir, error);
    if (error) {
        throw credential_command_error(
            program, "could not run: cannot create " + context.working_dir.string() + ": " + error.message());
    }

    process::ChildResult result;
    try {
        // Only a command that can talk to the user on the terminal gets its input.
        result = process::run_credential_child(
            argv, {.working_dir = context.working_dir,
                   .time_limit = context.time_limit,
                   .interactive = context.stdin_is_terminal && context.stderr_is_terminal,
                   .show_stderr = context.stderr_is_terminal});
    } catch (const process::ProcessError& failure) {
        throw credential_command_error(program, std::string("could not be started: ") + failure.what());
    }
    // How the child ended is settled before its exit status is looked at, so a timeout or
    // oversized output gets its own message.
    switch (result.ending) {
        case process::Ending::TimedOut: {
            // The cast drops fractions, so a limit of 1500 ms is reported as 1s.
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(context.time_limit).count();
            throw credential_command_error(program,
                                           "did not finish within " + std::to_string(seconds) + "s and was stopped");
        }
        case process::Ending::OutputTooLarge:
            throw credential_command_error(program, "printed more than " +
                                                        std::to_string(kCredentialCommandOutputLimit / 1024) +
                                                        " KiB; it must print only the token");
        case process::Ending::Exited:
            break;
    }
    // A failing exit status rejects the run even when a token was printed.
    if (!result.status.success()) throw credential_command_error(program, "failed (" + result.status.describe() + ")");

    auto line = take_token_line(result.out);
    if (auto* problem = std::get_if<TokenLineProblem>(&line)) throw credential_command_error(program, problem_text(*problem));
    // The problem alternative has already thrown, so the variant holds the string here.
    return std::get<std::string>(std::move(line));
}

std::variant<std::string, TokenLineProblem> take_token_line(std::string_view output) {
    // Without a newline, find returns npos and substr takes the whole output. "abc\r\nmore" gives
    // "abc" once the loop below has removed the carriage return.
    std::string_view line = output.substr(0, output.find('\n'));
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    // all_of is true for an empty range, so empty output and an empty first line both count as no
    // token, even if later lines hold text.
    if (std::all_of(line.begin(), line.end(), is_ascii_blank)) return TokenLineProblem::NoToken;
    if (!foundation::text::is_valid_utf8(line)) return TokenLineProblem::NotUtf8;
    // Blanks around the token are kept: " abc" stays " abc".
    return std::string(line);
}

ServiceError credential_command_error(std::string_view program, std::string_view problem) {
    return ServiceError::custom("Credential command '" + std::string(program) + "' " + std::string(problem));
}

}  // namespace plumewise::core::registry
