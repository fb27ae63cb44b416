/*
 * Runs git as a child process and turns its endings into either a GitOutput or a ServiceError.
 * run_git makes a single attempt under a cleaned environment and leaves the exit code to the
 * caller; run_git_with_retry wraps it, throws on a nonzero exit and repeats what looks like a
 * network problem with growing pauses. The version query goes its own way with the environment as
 * configured. User information in URLs is hidden before arguments or git's error text go into a
 * message.
 */
#include "plumewise/core/storage/git_runner.hpp"

#include <thread>

#include "plumewise/core/logging/logging.hpp"
#include "plumewise/foundation/http/url.hpp"
#include "plumewise/foundation/text/utf8.hpp"

#include "storage/log_targets.hpp"

namespace plumewise::core::storage {

namespace process = foundation::process;
using std::chrono::milliseconds;

namespace {

constexpr std::string_view kDownloadPage = "https://git-scm.com/downloads";

// Repository variables first, then those that carry an outer git's configuration.
constexpr std::string_view kClearedVariables[] = {
    "GIT_DIR", "GIT_WORK_TREE", "GIT_COMMON_DIR", "GIT_INDEX_FILE", "GIT_OBJECT_DIRECTORY",
    "GIT_ALTERNATE_OBJECT_DIRECTORIES", "GIT_PREFIX", "GIT_NAMESPACE", "GIT_CEILING_DIRECTORIES",
    "GIT_CONFIG_PARAMETERS", "GIT_CONFIG_COUNT", "GIT_ALLOW_PROTOCOL",
};

// The file transport is not in the list, so git refuses a local path as a clone source too.
constexpr std::string_view kAllowedProtocols = "https:http:ssh:git";

// These variables carry a number at the end, as in GIT_CONFIG_KEY_0, so they cannot be listed by
// name and are matched by prefix.
bool is_config_entry(std::string_view name) {
    return name.starts_with("GIT_CONFIG_KEY_") || name.starts_with("GIT_CONFIG_VALUE_");
}

/// The arguments as one text for messages, URLs with their user information hidden.
std::string shown_arguments(const std::vector<std::string>& args) {
    std::string text;
    for (const std::string& arg : args) {
        if (!text.empty()) text += ' ';
        text += redact_url_credentials(arg);
    }
    return text;
}

/// git's own text with the user information of any URL among `args` hidden.
std::string without_credentials(std::string text, const std::vector<std::string>& args) {
    // git may repeat the URL it was given in its error text, so hiding the user information in our
    // own messages alone would not be enough.
    for (const std::string& arg : args) text = foundation::http::hide_secret(std::move(text), foundation::http::url_userinfo(arg));
    return text;
}

process::ChildCommand git_command(const GitSettings& settings, const std::vector<std::string>& args, bool clear_environment) {
    process::ChildCommand command{.argv = {"git"}};
    command.argv.insert(command.argv.end(), args.begin(), args.end());
    // A program killed outright takes its git with it: an orphaned clone would go on writing into
    // the scratch folder that the next command removes.
    command.die_with_parent = true;
    if (clear_environment) {
        command.environment = git_environment(settings.environment.value_or(process::inherited_environment()));
    } else {
        // Passed on unfiltered, and unset if the settings leave it unset.
        command.environment = settings.environment;
    }
    return command;
}

GitOutput output_of(const process::ChildResult& result, const std::vector<std::string>& args) {
    // Only stderr has user information hidden, as it ends up in messages; stdout is the data that
    // callers parse. An exit code of -1 stands for a status that carries no code.
    return GitOutput{.stdout_text = foundation::text::to_utf8_lossy(result.out),
                     .stderr_text = without_credentials(foundation::text::to_utf8_lossy(result.err), args),
                     .exit_code = result.status.code.value_or(-1)};
}

// Rounds down, so 1500 ms shows as "1s" and 500 ms as "0s". The text is for the log; the real
// pause keeps its milliseconds.
std::string whole_seconds(milliseconds delay) { return std::to_string(delay.count() / 1000) + "s"; }

}  // namespace

ServiceError GitError::not_found() {
    return ServiceError::custom("Git binary not found. Please install git: " + std::string(kDownloadPage));
}

ServiceError GitError::version_too_old(const GitVersion& found) {
    return ServiceError::custom("Git version " + found.text() + " is too old. Plumewise requires git 2.0 or higher. Please upgrade: " +
                                std::string(kDownloadPage));
}

// The URL is redacted here, but the error text goes in as given, so callers must pass text whose
// user information is already hidden, as output_of does for stderr.
ServiceError GitError::clone_failed(std::string_view url, std::string_view error) {
    return ServiceError::custom("Failed to clone repository " + redact_url_credentials(url) + ": " + std::string(error));
}

ServiceError GitError::checkout_failed(std::string_view ref, std::string_view error) {
    return ServiceError::custom("Failed to checkout " + std::string(ref) + ": " + std::string(error));
}

ServiceError GitError::timeout(std::string_view operation, std::chrono::seconds limit) {
    return ServiceError::custom("Git operation '" + std::string(operation) + "' timed out after " +
                                std::to_string(limit.count()) + " seconds");
}

ServiceError GitError::ref_resolve_failed(std::string_view url, std::string_view error) {
    return ServiceError::custom("Failed to resolve ref for " + redact_url_credentials(url) + ": " + std::string(error));
}

ServiceError GitError::ref_not_found(std::string_view ref, std::string_view url) {
    return ServiceError::custom("Ref '" + std::string(ref) + "' not found on " + redact_url_credentials(url));
}

// Works on its own copy of the environment. Without the clearing, a run started from a git hook
// would inherit GIT_DIR and the like, and git would act on the outer repository instead of the one
// asked for.
process::Environment git_environment(process::Environment base) {
    for (std::string_view name : kClearedVariables) base.erase(std::string(name));
    std::erase_if(base, [](const auto& entry) { return is_config_entry(entry.first); });
    // Makes git fail at once when it needs a user name or password, instead of waiting at the
    // terminal for an answer.
    base["GIT_TERMINAL_PROMPT"] = "0";
    // An allow list: git refuses every other transport (fd::, ext::, any git-remote-<name> helper)
    // at once instead of starting it.
    base["GIT_ALLOW_PROTOCOL"] = std::string(kAllowedProtocols);
    return base;
}

// Any exit code is returned, not thrown, so a caller must check success() itself. Exceptions are
// kept for a git that could not be run, ran out of time or printed too much.
GitOutput run_git(const GitSettings& settings, const std::vector<std::string>& args,
                  const std::optional<std::filesystem::path>& working_dir, std::optional<milliseconds> limit) {
    process::ChildCommand command = git_command(settings, args, true);
    command.working_dir = working_dir.value_or(std::filesystem::path());
    command.time_limit = limit;
    process::ChildResult result;
    try {
        result = process::run_child(command);
    } catch (const process::ProcessError& error) {
        if (error.kind() == process::ProcessError::Kind::NotFound) throw GitError::not_found();
        throw ServiceError::custom("Failed to execute git command: " + std::string(error.what()));
    }
    if (result.ending == process::Ending::TimedOut) {
        // Reads the limit without a check, so this ending must come only from a run that was given
        // one. The cast drops fractions: a limit of 1500 ms is reported as 1 second.
        throw GitError::timeout(shown_arguments(args), std::chrono::duration_cast<std::chrono::seconds>(*limit));
    }
    if (result.ending == process::Ending::OutputTooLarge) {
        throw ServiceError::custom("Failed to execute git command: git printed more output than " +
                                   std::to_string(command.stdout_limit) + " bytes");
    }
    return output_of(result, args);
}

// Returns the first successful output; every other way out is an exception, so callers need not
// look at the exit code. A max_attempts of 0 acts like 1, because the first attempt already counts
// as the last.
GitOutput run_git_with_retry(const GitSettings& settings, const std::vector<std::string>& args,
                             const std::optional<std::filesystem::path>& working_dir, milliseconds limit,
                             unsigned max_attempts, const std::function<void()>& before_retry) {
    milliseconds delay = settings.first_retry_delay;
    for (unsigned attempt = 1;; ++attempt) {
        const bool last = attempt >= max_attempts;
        // Runs after the pause and right before the new attempt, never before the first one, so
        // the first attempt finds things as the caller left them.
        if (attempt > 1 && before_retry) before_retry();
        // After the try exactly one of these two is set: failure when run_git threw a
        // ServiceError, output when git ran to an end, whatever its exit code.
        std::optional<GitOutput> output;
        std::optional<ServiceError> failure;
        try {
            output = run_git(settings, args, working_dir, limit);
        } catch (const ServiceError& error) {
            failure = error;
        }
        if (failure) {
            const std::string_view text = failure->what();
            if (last || (text.find("timeout") == text.npos && text.find("network") == text.npos)) throw *failure;
            logging::debug(kGitLog, "Git operation failed (attempt {}/{}): {}", attempt, max_attempts, text);
        } else if (output->success()) {
            return std::move(*output);
        } else {
            // A nonzero exit is repeated only if stderr reads like a network error. Other errors
            // would come back the same, so they end the loop at once.
            if (last || !is_git_network_error(output->stderr_text)) {
                throw ServiceError::custom("Git command failed: " + output->stderr_text);
            }
            logging::debug(kGitLog, "Git operation failed with network error (attempt {}/{}): {}", attempt, max_attempts,
                           output->stderr_text);
        }
        logging::info(kGitLog, "Retrying in {}...", whole_seconds(delay));
        std::this_thread::sleep_for(delay);
        // With a first delay of 1 s and three attempts, the pauses are 1 s and 2 s; no pause
        // follows the last attempt, since it has returned or thrown by then.
        delay *= 2;
    }
}

// Does not throw on a nonzero exit; check_version looks at that.
GitOutput run_git_version(const GitSettings& settings) {
    const std::vector<std::string> args{"--version"};
    try {
        return output_of(process::run_child(git_command(settings, args, false)), args);
    } catch (const process::ProcessError& error) {
        if (error.kind() == process::ProcessError::Kind::NotFound) throw GitError::not_found();
        throw ServiceError::custom("Failed to execute git --version: " + std::string(error.what()));
    }
}

}  // namespace plumewise::core::storage
