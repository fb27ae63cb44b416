#pragma once

// What is said to the git program and read back from it: argument lists, version texts,
// ls-remote listings and error texts. Pure functions; running git is git_runner's work.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plumewise::core::storage {

struct GitVersion {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t patch = 0;

    bool operator==(const GitVersion&) const = default;
    /// "2.43.0"
    std::string text() const;
};

/// Reads the output of `git --version` ("git version 2.39.3 (Apple Git-145)" gives 2.39.3, a
/// missing patch number counts as 0). Throws ServiceError::Custom.
GitVersion parse_git_version(std::string_view text);

// Argument lists, without the program name. Every network command refuses the ext and file
// transports, and a URL always stands after "--", so that it is never read as an option.

/// A shallow clone of one branch or tag (the branch when both are given; the default branch
/// with neither) into `dir`.
std::vector<std::string> git_clone_args(std::string_view url, std::string_view dir, const std::optional<std::string>& branch,
                                        const std::optional<std::string>& tag);
/// A full clone without checkout, for checking out a commit afterwards.
std::vector<std::string> git_full_clone_args(std::string_view url, std::string_view dir);
std::vector<std::string> git_checkout_ref_args(std::string_view name, bool is_branch);
std::vector<std::string> git_checkout_detach_args(std::string_view commit);
std::vector<std::string> git_ls_remote_args(std::string_view url, const std::vector<std::string>& patterns);

/// The refs ls-remote is asked for: refs/heads/{branch}; or refs/tags/{tag} and its peeled
/// form refs/tags/{tag}^{}; or HEAD.
std::vector<std::string> ls_remote_ref_patterns(const std::optional<std::string>& branch, const std::optional<std::string>& tag);
/// Ref name to object id, from ls-remote's "{id}\t{ref}" lines; a later line for a ref wins.
std::map<std::string, std::string> parse_ls_remote_output(std::string_view output);

/// Whether git's standard error tells of a failure worth another attempt: the network, or a
/// server error (5xx), but not a refusal (4xx).
bool is_git_network_error(std::string_view stderr_text);

/// The URL with its user information shown as "***", for messages and logs.
std::string redact_url_credentials(std::string_view url);

}  // namespace plumewise::core::storage
