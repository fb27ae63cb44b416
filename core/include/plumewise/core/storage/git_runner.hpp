#pragma once

// Running the git program: always without a shell, with an argument list, captured output and
// an environment cleared of whatever would point git at another repository or configuration.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/storage/git_commands.hpp"
#include "plumewise/foundation/process/child_process.hpp"

namespace plumewise::core::storage {

/// How git is run. The defaults are the program's; tests shorten the delays and limits and give
/// an environment of their own.
struct GitSettings {
    /// What the git child's environment is made from; none: this process's environment.
    std::optional<foundation::process::Environment> environment;
    /// The wait before the second attempt of a retried command; it doubles for each further one.
    std::chrono::milliseconds first_retry_delay{1000};
    std::chrono::milliseconds ls_remote_limit{30'000};
    std::chrono::milliseconds clone_limit{300'000};
    std::chrono::milliseconds checkout_limit{60'000};
    unsigned network_attempts = 3;
};

/// The result of one finished git run; its output decoded as UTF-8, each ill-formed sequence
/// replaced by U+FFFD.
struct GitOutput {
    std::string stdout_text;
    std::string stderr_text;
    int exit_code = -1;  ///< -1 when a signal ended git

    bool success() const { return exit_code == 0; }
};

/// The git failures; each leaves as a ServiceError of kind Custom with its message. URLs in
/// them are shown with their user information hidden.
struct GitError {
    static ServiceError not_found();
    static ServiceError version_too_old(const GitVersion& found);
    static ServiceError clone_failed(std::string_view url, std::string_view error);
    static ServiceError checkout_failed(std::string_view ref, std::string_view error);
    static ServiceError timeout(std::string_view operation, std::chrono::seconds limit);
    static ServiceError ref_resolve_failed(std::string_view url, std::string_view error);
    static ServiceError ref_not_found(std::string_view ref, std::string_view url);
};

/// `base` without the variables that would make git work on another repository (GIT_DIR,
/// GIT_WORK_TREE, GIT_INDEX_FILE and the others a git hook or an outer git command leaves
/// behind), without configuration handed down by an outer git (GIT_CONFIG_PARAMETERS,
/// GIT_CONFIG_COUNT with its keys and values), with GIT_ALLOW_PROTOCOL set to the transports the
/// program fetches over (https, http, ssh, git; an outer value is replaced) and with
/// GIT_TERMINAL_PROMPT=0: git runs without a terminal, so it must fail instead of waiting for a
/// password.
foundation::process::Environment git_environment(foundation::process::Environment base);

/// One run of git with `args` in `working_dir` (none: the current folder), standard input
/// empty, under the time limit. When the limit passes, git and whatever it started are killed
/// and the run fails with GitError::timeout. Any exit code is returned.
GitOutput run_git(const GitSettings& settings, const std::vector<std::string>& args,
                  const std::optional<std::filesystem::path>& working_dir, std::optional<std::chrono::milliseconds> limit);

/// run_git until it exits with code 0, up to `max_attempts` times, waiting the doubling delay
/// between attempts; only network failures (and failures whose text speaks of a timeout or the
/// network) are tried again. `before_retry` runs before every further attempt, so that a clone
/// can start again in an empty folder. Throws ServiceError ("Git command failed: {stderr}"
/// for an unsuccessful exit).
GitOutput run_git_with_retry(const GitSettings& settings, const std::vector<std::string>& args,
                             const std::optional<std::filesystem::path>& working_dir, std::chrono::milliseconds limit,
                             unsigned max_attempts, const std::function<void()>& before_retry = {});

/// `git --version` in this process's unchanged environment, without a time limit; throws
/// GitError::not_found when there is no git, or ServiceError::Custom.
GitOutput run_git_version(const GitSettings& settings);

}  // namespace plumewise::core::storage
