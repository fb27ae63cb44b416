/*
 * Turns git origins whose URL points into a GitHub tree page into a repository URL with a separate
 * ref and subdirectory. migrate_lock_git_origins walks the entries in memory, has each git URL
 * parsed, and replaces the origin only if the merged result differs. In that merge, a ref or
 * subdirectory the lock already recorded wins over the one in the URL.
 */
#include "plumewise/core/lock/git_origin_rewrite.hpp"

#include "plumewise/core/lock/project_lock.hpp"
#include "plumewise/core/logging/logging.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/model/github_tree_url.hpp"

namespace plumewise::core::lock {

namespace {

// A branch name may hold slashes, so the subdirectory is what follows the recorded name in the
// tree path rather than what the parser guessed from the segment after "tree".
std::optional<std::string> candidate_subdir(const model::GitRef& recorded, const TreeUrlParts& parts) {
    // With branch "feature/x" recorded and tree path "feature/x/skills/a", the rest is "skills/a",
    // where a split after the first segment would give "x/skills/a". A path equal to the name
    // means the repository root, hence no subdirectory.
    const bool named = recorded.kind() == model::GitRef::Kind::Branch || recorded.kind() == model::GitRef::Kind::Tag;
    if (!named || !parts.tree_path) return parts.subdir;
    const auto match = model::strip_path_prefix(*parts.tree_path, recorded.name());
    switch (match.kind) {
        case model::PathPrefixMatch::Kind::Equal: return std::nullopt;
        case model::PathPrefixMatch::Kind::Under: return match.rest;
        case model::PathPrefixMatch::Kind::NotUnder: break;
    }
    return parts.subdir;
}

model::GitOrigin rewritten(const model::GitOrigin& recorded, const TreeUrlParts& parts) {
    model::GitOrigin origin{.url = parts.repository_url, .ref = recorded.ref, .subdir = recorded.subdir};
    if (recorded.ref.is_default()) origin.ref = parts.ref;
    if (!origin.subdir) {
        // This passes the recorded ref, not origin.ref: for a default ref the parser's
        // subdirectory is kept, which matches the parser's ref taken above.
        if (auto subdir = candidate_subdir(recorded.ref, parts)) origin.subdir = std::filesystem::path(*subdir);
    }
    return origin;
}

}  // namespace

std::optional<TreeUrlParts> parse_lock_tree_url(std::string_view url) {
    std::optional<std::string> tree_path = model::github_tree_subdir(url);
    if (!tree_path) return std::nullopt;
    model::GitHubTreeParts parts;
    try {
        parts = model::parse_github_tree_url(url);
    } catch (const ServiceError&) {
        return std::nullopt;  // loading a lock never fails on a URL; the origin stays as recorded
    }
    return TreeUrlParts{.repository_url = std::move(parts.clone_url),
                        .ref = model::git_ref_from_text(parts.ref, url),
                        .subdir = std::move(parts.subdir),
                        .tree_path = std::move(tree_path)};
}

void migrate_lock_git_origins(std::vector<ProjectLockedSkillEntry>& entries, const TreeUrlParser& parse) {
    for (ProjectLockedSkillEntry& entry : entries) {
        const auto* git = entry.origin.get_if<model::GitOrigin>();
        if (git == nullptr) continue;
        const std::optional<TreeUrlParts> parts = parse(git->url);
        if (!parts) continue;
        model::GitOrigin origin = rewritten(*git, *parts);
        if (origin == *git) continue;
        // `git` points into entry.origin, so the new origin is complete before this assignment and
        // `git` must not be used after it.
        entry.origin = std::move(origin);
        logging::warn_once_owned("lock-tree-url:" + entry.id,
                                 "skills.lock: rewrote the git origin recorded for '" + entry.id +
                                     "' into its schema-2 form (will be saved on next write)");
    }
}

}  // namespace plumewise::core::lock
