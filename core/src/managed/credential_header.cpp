/*
 * Runs the configured credential command and turns the first line it prints into a bearer header
 * value. obtain_credential_header calls run_command, which starts the child, sorts out how it
 * ended and hands its output to credential_token_line. Expected failures travel as text in a
 * variant beside the token, and end up in the problem field of the result instead of being thrown.
 */
#include "plumewise/core/managed/credential_header.hpp"

#include <algorithm>
#include <system_error>

#include "plumewise/core/managed/timer_runner.hpp"
#include "plumewise/foundation/process/credential_child.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::core::managed {

namespace fs = std::filesystem;
namespace process = foundation::process;

namespace {

constexpr std::string_view kCommand = "the credential command";

// Adds nothing between the two parts, so the rest has to bring its own leading space.
std::string command_text(std::string_view rest) { return std::string(kCommand) + std::string(rest); }

// Falls back to the temporary folder when the settings folder is unset or isn't a directory. If
// that lookup fails too, the result is an empty path, not an exception.
fs::path working_folder(const ApplyInput& input) {
    std::error_code error;
    if (!input.user_settings_dir.empty() && fs::is_directory(input.user_settings_dir, error)) return input.user_settings_dir;
    return fs::temp_directory_path(error);
}

// A header value may hold tab but no other control byte.
bool can_be_header_value(std::string_view line) {
    return std::none_of(line.begin(), line.end(), [](char c) {
        // The cast is needed because plain char may be signed; without it the bytes of a non-ASCII
        // UTF-8 character would be negative and count as control bytes.
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 32 && byte != '\t') || byte == 127;
    });
}

// The token line, or the message of what went wrong; nothing of the output is ever in a message.
std::variant<CredentialToken, std::string> run_command(const ApplyInput& input, const std::vector<std::string>& argv) {
    // Must come before front(), which needs at least one element.
    if (argv.empty()) return command_text(" is empty");
    const std::string& program = argv.front();
    process::ChildResult result;
    try {
        result = process::run_credential_child(argv, {.working_dir = working_folder(input),
                                                      .time_limit = input.credential_deadline,
                                                      .interactive = input.interactive,
                                                      .show_stderr = input.interactive});
    } catch (const process::ProcessError& failure) {
        // A failed wait means the program had already started, so it gets a message of its own.
        if (failure.kind() == process::ProcessError::Kind::WaitFailed) {
            return command_text(" couldn't be waited for: " + failure.error().message());
        }
        return command_text(" " + program + " couldn't start: " + failure.error().message());
    }
    // Prepared once because two places below use it: the ending reported by the child runner and
    // the size check after a normal exit.
    const std::string too_much =
        command_text(" printed more than " + std::to_string(process::kCredentialOutputLimit / 1024) + " KiB");
    switch (result.ending) {
        case process::Ending::TimedOut:
            return command_text(" didn't finish within " + time_limit_text(input.credential_deadline));
        case process::Ending::OutputTooLarge: return too_much;
        case process::Ending::Exited: break;
    }
    if (!result.status.success()) {
        // A child that ended without an exit code is described by its status instead.
        const std::string status =
            result.status.code ? describe_exit_code(*result.status.code) : result.status.describe();
        return command_text(" exited with " + status);
    }
    // Even a child that exited successfully is held to the limit, so an overlong output isn't
    // searched for a token.
    if (result.out.size() > process::kCredentialOutputLimit) return too_much;
    return credential_token_line(result.out);
}

}  // namespace

std::variant<CredentialToken, std::string> credential_token_line(std::string_view output) {
    // Only the first line counts. Without a newline find() gives npos and substr() takes the whole
    // output; "tok\r\nmore" is cut to "tok\r" here and to "tok" by the next step.
    std::string_view line = output.substr(0, output.find('\n'));
    if (line.ends_with('\r')) line.remove_suffix(1);
    // An empty first line is an error even if later lines hold text.
    if (line.empty()) return command_text(" printed no token");
    if (!foundation::text::is_valid_utf8(line) || !can_be_header_value(line)) {
        return command_text(" printed a line that can't be a token");
    }
    return CredentialToken{std::string(line)};
}

RunCredential obtain_credential_header(const ApplyInput& input) {
    // Without a URL source or a command there is nothing to sign in with, which isn't a problem:
    // both the header and the problem stay empty.
    if (!input.source.url() || !input.credential_command) return {};
    std::variant<CredentialToken, std::string> token = run_command(input, *input.credential_command);
    if (auto* line = std::get_if<CredentialToken>(&token)) return {.header = "Bearer " + line->value};
    return {.problem = "sign-in needed: " + std::get<std::string>(token)};
}

}  // namespace plumewise::core::managed
