#pragma once

// GitHub browser URLs (".../owner/repo/tree/<ref>/<path>") point at a ref and a folder of a
// repository; git needs the clone URL, the ref and the subdirectory apart. Pure text operations:
// no files, no network.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/core/model/origin.hpp"

namespace plumewise::core::model {

/// The host whose browser URLs are recognised.
inline constexpr std::string_view kGitHubWebHost = "github.com";

/// What a URL says about cloning.
struct GitHubTreeParts {
    std::string clone_url;              ///< without the query, cut before "/tree/", ending in ".git"
    std::optional<std::string> ref;     ///< the tree URL's ref, else the `branch` query value
    std::optional<std::string> subdir;  ///< the decoded segments after the ref, joined with "/"

    friend bool operator==(const GitHubTreeParts&, const GitHubTreeParts&) = default;
};

/// Splits any URL, tree URL or not. Throws ServiceError InvalidOperation "Invalid git URL: {error}"
/// for a text that is no URL and "Invalid GitHub tree URL path" for a tree URL whose segments do not
/// decode to plain names (a percent-encoded slash in the ref, for instance).
GitHubTreeParts parse_github_tree_url(std::string_view url);

/// The decoded path segments of a GitHub tree URL (owner, repo, "tree", ...); none for any other
/// text, and for a segment that does not decode to UTF-8, holds "/", "\", ":" or NUL, or is "." or "..".
std::optional<std::vector<std::string>> parse_github_url_parts(std::string_view url);

/// Whether `url` is a GitHub browser tree URL.
bool is_github_tree_url(std::string_view url);

/// The ref and path of a tree URL together ("main/skills/x"); none when `url` is no tree URL or
/// nothing follows "tree".
std::optional<std::string> github_tree_subdir(std::string_view url);

/// The ref a text names: none is the default branch; a full commit id taken from a GitHub tree URL
/// (`source`) is that commit in lower case; anything else is a branch, unchanged. Never a tag.
GitRef git_ref_from_text(const std::optional<std::string>& ref, std::string_view source);

/// Where a path stands against a prefix: equal to it, under it ("prefix/rest"), or elsewhere.
struct PathPrefixMatch {
    enum class Kind { Equal, Under, NotUnder };
    Kind kind = Kind::NotUnder;
    std::string rest;  ///< what follows "prefix/" when Under

    friend bool operator==(const PathPrefixMatch&, const PathPrefixMatch&) = default;
};

PathPrefixMatch strip_path_prefix(std::string_view path, std::string_view prefix);

}  // namespace plumewise::core::model
