#include "plumewise/core/lock/git_origin_rewrite.hpp"

#include "plumewise/core/lock/project_lock.hpp"
#include "plumewise/core/logging/logging.hpp"

namespace plumewise::core {

namespace {

// Where a branch or tag name N sits at the start of the tree path T: T == N leaves no
// subdirectory, "N/rest" leaves "rest", anything else does not match.
enum class PrefixMatch { Whole, Rest, NoMatch };

PrefixMatch strip_ref_prefix(std::string_view tree_path, std::string_view name, std::string& rest) {
    if (tree_path == name) return PrefixMatch::Whole;
    if (tree_path.size() > name.size() && tree_path.starts_with(name) && tree_path[name.size()] == '/') {
        rest = std::string(tree_path.substr(name.size() + 1));
        return PrefixMatch::Rest;
    }
    return PrefixMatch::NoMatch;
}

// A branch name may hold slashes, so the subdirectory is what follows the recorded name in the
// tree path rather than what the parser guessed from the segment after "tree".
std::optional<std::string> candidate_subdir(const GitRef& recorded, const TreeUrlParts& parts) {
    const bool named = recorded.kind() == GitRef::Kind::Branch || recorded.kind() == GitRef::Kind::Tag;
    if (!named || !parts.tree_path) return parts.subdir;
    std::string rest;
    switch (strip_ref_prefix(*parts.tree_path, recorded.name(), rest)) {
        case PrefixMatch::Whole:
            return std::nullopt;
        case PrefixMatch::Rest:
            return rest;
        case PrefixMatch::NoMatch:
            break;
    }
    return parts.subdir;
}

GitOrigin rewritten(const GitOrigin& recorded, const TreeUrlParts& parts) {
    GitOrigin origin{.url = parts.repository_url, .ref = recorded.ref, .subdir = recorded.subdir};
    if (recorded.ref.is_default()) origin.ref = parts.ref;
    if (!origin.subdir) {
        if (auto subdir = candidate_subdir(recorded.ref, parts)) origin.subdir = std::filesystem::path(*subdir);
    }
    return origin;
}

}  // namespace

std::optional<TreeUrlParts> parse_lock_tree_url(std::string_view) { return std::nullopt; }

void migrate_lock_git_origins(std::vector<ProjectLockedSkillEntry>& entries, const TreeUrlParser& parse) {
    for (ProjectLockedSkillEntry& entry : entries) {
        const auto* git = entry.origin.get_if<GitOrigin>();
        if (git == nullptr) continue;
        const std::optional<TreeUrlParts> parts = parse(git->url);
        if (!parts) continue;
        GitOrigin origin = rewritten(*git, *parts);
        if (origin == *git) continue;
        entry.origin = std::move(origin);
        logging::warn_once_owned("lock-tree-url:" + entry.id,
                                 "skills.lock: rewrote the git origin recorded for '" + entry.id +
                                     "' into its schema-2 form (will be saved on next write)");
    }
}

}  // namespace plumewise::core
