// Git origins: resolve the ref to a commit (online, else from the recorded resolution), take the
// commit's tree from the content cache or clone it, publish it without .git, and find the skill.

#include <optional>

#include "install/fetch_by_origin_kind.hpp"
#include "install/unchosen_skill_folders.hpp"
#include "plumewise/core/cache/cache_index_files.hpp"
#include "plumewise/core/cache/fetched_tree.hpp"
#include "plumewise/core/logging/logging.hpp"
#include "plumewise/core/model/github_tree_url.hpp"
#include "plumewise/core/model/io_failure.hpp"
#include "plumewise/core/placement/skill_folder_ops.hpp"
#include "plumewise/core/project_state/managed_paths.hpp"
#include "plumewise/core/storage/git_browser_url.hpp"

namespace plumewise::core::install {

namespace fs = std::filesystem;
using storage::GitError;
using storage::GitStorage;

namespace {

std::optional<std::string> ref_name_if(const model::GitRef& ref, model::GitRef::Kind kind) {
    if (ref.kind() == kind) return ref.name();
    return std::nullopt;
}

void record_best_effort(const fs::path& cache_root, const std::string& url, const std::string& ref_key,
                        const std::string& commit) {
    try {
        cache::GitResolutions::record(cache_root, url, ref_key, commit);
    } catch (const ServiceError& error) {
        logging::warn(kFetchLogTarget, "failed to record git ref resolution: {}", error.what());
    }
}

// The commit the ref names now, or, when the remote cannot tell, the one it named last time.
std::string resolve_commit(const FetchContext& context, const std::string& url, const model::GitRef& ref,
                           const std::string& ref_key) {
    if (ref.kind() == model::GitRef::Kind::Commit) return ref.name();
    if (context.git_refs != nullptr) {
        if (std::optional<std::string> known = context.git_refs->find(url, ref_key)) return std::move(*known);
    }
    try {
        std::string commit = context.git.fetch_commit(url, ref_name_if(ref, model::GitRef::Kind::Branch),
                                                      ref_name_if(ref, model::GitRef::Kind::Tag));
        record_best_effort(context.cache_root, url, ref_key, commit);
        if (context.git_refs != nullptr) context.git_refs->remember(url, ref_key, commit);
        return commit;
    } catch (const ServiceError& online_error) {
        const std::optional<cache::GitResolution> recorded = cache::GitResolutions::load(context.cache_root).lookup(url, ref_key);
        if (!recorded) throw;
        logging::warn(kFetchLogTarget,
                      "could not resolve the latest commit for '{}' ({}); using the resolution cached on {} instead: {}",
                      storage::redact_url_credentials(url), online_error.what(),
                      time::format_utc_display(recorded->resolved_at), recorded->sha);
        return recorded->sha;
    }
}

// A commit text names a cache entry and reaches git's command line: anything but a full id could
// point at another repository's cached tree or read as an option.
void require_full_commit_id(const std::string& commit) {
    if (!model::is_full_commit_id(commit)) {
        throw ServiceError::validation("git commit must be a 40- or 64-character hexadecimal object ID");
    }
}

// A commit need not sit at the tip of any branch: the whole history comes, then the commit is
// checked out detached.
placement::FetchWorkspace checkout_commit(const GitStorage& git, const std::string& url, const std::string& commit) {
    git.check_version();
    placement::FetchWorkspace workspace = placement::FetchWorkspace::create();
    const storage::GitSettings& settings = git.settings();
    const fs::path& dir = workspace.path();
    git.clone_with_retry(url, storage::git_full_clone_args(url, dir.string()), dir);
    try {
        storage::run_git_with_retry(settings, storage::git_checkout_detach_args(commit), dir, settings.checkout_limit, 1);
    } catch (const ServiceError& error) {
        throw GitError::checkout_failed(commit, error.what());
    }
    return workspace;
}

std::string head_commit(const GitStorage& git, const fs::path& checkout) {
    const storage::GitOutput output = storage::run_git(git.settings(), {"rev-parse", "HEAD"}, checkout, std::nullopt);
    if (!output.success()) throw ServiceError::custom("git rev-parse HEAD failed: " + output.stderr_text);
    // Not trim_ascii_white_space: this trim leaves form feeds and vertical tabs in place.
    const auto first = output.stdout_text.find_first_not_of(" \t\r\n");
    const auto last = output.stdout_text.find_last_not_of(" \t\r\n");
    return first == std::string::npos ? std::string() : output.stdout_text.substr(first, last - first + 1);
}

// The cache holds the tree without its repository data.
void strip_git_folder(const fs::path& checkout) {
    try {
        project_state::remove_path_no_follow(checkout / ".git");
    } catch (const ServiceError& error) {
        logging::warn(kFetchLogTarget, "failed to strip .git before publishing to the content cache: {}", error.what());
    }
}

fs::path locate_skill(const model::GitOrigin& origin, const fs::path& checkout) {
    if (!origin.subdir) return cache::locate_single_skill_root(checkout);
    const fs::path joined = cache::resolve_checkout_subdir(checkout, *origin.subdir);
    std::error_code error;
    if (!fs::exists(joined, error)) {
        throw ServiceError::invalid_operation("Specified subdirectory '" + origin.subdir->string() +
                                              "' does not exist in cloned repository");
    }
    return cache::locate_single_skill_root(joined);
}

}  // namespace

GitTree fetch_git_tree(const FetchContext& context, const std::string& url, const model::GitRef& ref) {
    storage::reject_github_browser_url(url);
    const std::string ref_key = cache::git_ref_cache_key(ref);
    const std::string commit = resolve_commit(context, url, ref, ref_key);
    require_full_commit_id(commit);
    const cache::ContentCache cache(context.cache_root);

    if (const std::optional<cache::CacheEntry> entry = cache.lookup(cache::CacheIdentity::Git{commit})) {
        return {entry->path, {}, commit};
    }

    placement::FetchWorkspace workspace =
        ref.kind() == model::GitRef::Kind::Commit
            ? checkout_commit(context.git, url, commit)
            : placement::FetchWorkspace(context.git.clone_to_temp(url, ref_name_if(ref, model::GitRef::Kind::Branch),
                                                                  ref_name_if(ref, model::GitRef::Kind::Tag)));
    // What was checked out counts, even when the remote moved since ls-remote answered.
    const std::string head = head_commit(context.git, workspace.path());
    strip_git_folder(workspace.path());
    // Links stay as the checkout has them: a tree is taken skill folder by skill folder, each held
    // to what a copy refuses as it is taken, so a root CLAUDE.md -> AGENTS.md costs no clone later.
    publish_best_effort(cache, cache::CacheIdentity::Git{head}, workspace.path(), "git clone", cache::CachedLinks::Kept);
    record_best_effort(context.cache_root, url, ref_key, head);
    fs::path tree = workspace.path();
    return {std::move(tree), std::move(workspace), head};
}

FetchedSkillFolder fetch_git_origin(const FetchContext& context, const model::GitOrigin& origin) {
    GitTree tree = fetch_git_tree(context, origin.url, origin.ref);
    if (context.new_source != NewSource::None && !origin.subdir) {
        refuse_unchosen_skill_folders(tree.path, origin, context.new_source);
    }
    // A cached tree is read as a fresh checkout is, links and all: the reads of SKILL.md and of the
    // skill-level manifest and the content digest refuse a link in the skill's folder, with the
    // same words from either, and the placement copies only that folder out.
    fs::path skill_dir = locate_skill(origin, tree.path);
    return {std::move(skill_dir), std::move(tree.workspace), std::move(tree.commit)};
}

}  // namespace plumewise::core::install
