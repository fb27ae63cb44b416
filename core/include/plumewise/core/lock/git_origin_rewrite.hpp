#pragma once

// Old locks recorded GitHub browser tree URLs (".../tree/<ref>/<path>") as git origins; loading
// rewrites them into the repository URL, ref and subdirectory that the fetcher needs.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/core/model/origin.hpp"

namespace plumewise::core::lock {

struct ProjectLockedSkillEntry;

/// What the tree-URL parser makes of a git URL.
struct TreeUrlParts {
    std::string repository_url;            ///< the URL without query, cut before "/tree/", ending in ".git"
    model::GitRef ref;                            ///< the ref that the URL names, default when none
    std::optional<std::string> subdir;     ///< the path after the ref segment
    std::optional<std::string> tree_path;  ///< every segment after "tree" joined with "/"

    friend bool operator==(const TreeUrlParts&, const TreeUrlParts&) = default;
};

/// Parses a GitHub tree URL; none when `url` is no such URL or the parser refuses it.
using TreeUrlParser = std::function<std::optional<TreeUrlParts>(std::string_view url)>;

/// The parser that loading uses: GitHub browser tree URLs, split as origin inference splits them
/// (a full commit id as ref becomes a commit, any other ref a branch).
std::optional<TreeUrlParts> parse_lock_tree_url(std::string_view url);

/// Rewrites, in place, each git origin whose URL `parse` accepts into the repository URL with the
/// recorded ref (or the URL's ref for a default one) and the recorded subdirectory (or the one the
/// URL names past a branch or tag name). Each changed entry is noted once per process under
/// "lock-tree-url:{id}". Never fails.
void migrate_lock_git_origins(std::vector<ProjectLockedSkillEntry>& entries,
                              const TreeUrlParser& parse = parse_lock_tree_url);

}  // namespace plumewise::core::lock
