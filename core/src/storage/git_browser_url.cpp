/*
 * Stops a GitHub browser URL before it reaches git and builds an error that spells out the fields
 * to use instead. Any other URL passes without effect.
 */
#include "plumewise/core/storage/git_browser_url.hpp"

#include <string>

#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/model/github_tree_url.hpp"

namespace plumewise::core::storage {

void reject_github_browser_url(std::string_view url) {
    if (!model::is_github_tree_url(url)) return;
    // The raw URL is the fallback: if the parser throws, the assignment never happens, ref and
    // subdir stay empty, and the message leaves both hints out.
    model::GitHubTreeParts parts{.clone_url = std::string(url), .ref = {}, .subdir = {}};
    try {
        parts = model::parse_github_tree_url(url);
    } catch (const ServiceError&) {
        // Shown as written, without the fields the parser would have filled in.
    }
    std::string message = "git cannot clone the GitHub browser url '" + std::string(url) +
                          "'. Use the repository url with the subdirectory and branch in their own fields: url = \"" +
                          parts.clone_url + "\"";
    if (parts.subdir) message += ", subdir = \"" + *parts.subdir + "\"";
    if (parts.ref) message += ", ref = { branch = \"" + *parts.ref + "\" }";
    throw ServiceError::invalid_operation(message);
}

}  // namespace plumewise::core::storage
