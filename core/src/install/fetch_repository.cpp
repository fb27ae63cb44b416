// Repository origins: the version chosen from the repository's cached index, its package taken
// from the content cache or downloaded, and published only once it declares that version. A git
// marketplace's skill is named by the catalogue commit instead of its version: a skill without a
// version of its own keeps one version through every change, and a lock restores the commit.

#include "install/fetch_by_origin_kind.hpp"
#include "plumewise/core/install/offline_resolution.hpp"
#include "plumewise/core/placement/skill_folder_ops.hpp"
#include "plumewise/core/repository/client/marketplace_repository_client.hpp"
#include "plumewise/core/repository/index_refresh.hpp"
#include "plumewise/core/repository/repository_manager.hpp"

namespace plumewise::core::install {

namespace fs = std::filesystem;
using repository::check_artifact_version;

namespace {

std::string download_package(const repository::RepositoryManager& manager, const std::string& repo,
                             const std::string& skill, const std::string& version) {
    const repository::RepositoryClientHandle client = manager.get_client(repo);
    return context_as(ServiceError::Kind::Repository, ServiceError::Kind::Config, "Failed to download package: ",
                      [&] { return client->download_skill(skill, version); });
}

std::optional<manifest::GitMarketplaceConnection> git_marketplace(const repository::RepositoryManager& manager,
                                                                 const std::string& repo) {
    const std::optional<repository::RepositoryDefinition> definition = manager.get_repository(repo);
    const auto* git = definition ? std::get_if<manifest::GitMarketplaceConnection>(&definition->connection) : nullptr;
    if (git == nullptr) return std::nullopt;
    return *git;
}

/// The skill's folder in the marketplace's tree at the catalogue commit, published under that commit.
FetchedSkillFolder fetch_marketplace_skill(const FetchContext& context, const manifest::GitMarketplaceConnection& git,
                                           const std::string& repo, const std::string& skill, const std::string& version) {
    const std::optional<std::string> locked_commit = context.locked ? context.locked->facts.commit_hash : std::nullopt;
    const model::GitRef ref = locked_commit ? model::GitRef::commit(*locked_commit) : repository::marketplace_git_ref(git);
    GitTree tree = fetch_git_tree(context, git.url, ref);
    const cache::CacheIdentity identity(cache::CacheIdentity::Registry{repo, skill, tree.commit});
    const cache::ContentCache cache(context.cache_root);
    if (const std::optional<cache::CacheEntry> entry = cache.lookup(identity)) {
        FetchedSkillFolder cached = cached_skill_folder(context.cache_root, *entry);
        check_artifact_version(skill, version, declared_version(cached.skill_dir));
        cached.commit = tree.commit;
        return cached;
    }
    fs::path skill_dir = context_as(ServiceError::Kind::Repository, ServiceError::Kind::Config,
                                    "Failed to download package: ",
                                    [&] { return repository::find_skill_folder(tree.path, skill, version); });
    // Held, as in a fresh checkout, to the refusals of the reads and the digest (fetch_git_origin).
    check_artifact_version(skill, version, declared_version(skill_dir));
    publish_best_effort(cache, identity, skill_dir, "registry package");
    return {std::move(skill_dir), std::move(tree.workspace), std::move(tree.commit)};
}

/// Refuses a skill that the repository's listing left out because its folder cannot be read,
/// naming that folder's SKILL.md; returns when there is no such folder.
void refuse_unreadable_skill(const repository::RepositoryManager& manager, const std::string& repo,
                             const std::string& skill) {
    repository::RepositoryListing listing;
    try {
        listing = manager.get_client(repo)->list_catalogue();
    } catch (const ServiceError&) {
        return;
    }
    for (const service::SkillMetadata& listed : listing.skills) {
        if (listed.id == skill) return;
    }
    if (const std::optional<sources::LeftOutSkillFolder> folder = repository::left_out_folder_named(listing.left_out, skill)) {
        throw ServiceError::config("skill '" + skill + "' of repository '" + repo + "': " +
                                   repository::unreadable_skill_text(*folder));
    }
}

std::string version_to_fetch(const FetchContext& context, const repository::RepositoryManager& manager,
                             const std::string& repo, const model::RepositoryOrigin& origin) {
    try {
        return install::resolve_version_from_cached_index(context.cache_root, repo, origin.skill, origin.version);
    } catch (const ServiceError&) {
        refuse_unreadable_skill(manager, repo, origin.skill);
        throw;
    }
}

}  // namespace

FetchedSkillFolder fetch_repository_origin(const FetchContext& context, const model::RepositoryOrigin& origin) {
    if (context.repositories == nullptr) {
        throw ServiceError::config("No repositories configured; cannot fetch an Origin::Repository skill");
    }
    const repository::RepositoryManager& manager = *context.repositories;
    const std::string repo = repository::resolve_repository_alias(manager, origin.repo);
    const std::string version = version_to_fetch(context, manager, repo, origin);
    if (const std::optional<manifest::GitMarketplaceConnection> git = git_marketplace(manager, repo)) {
        return fetch_marketplace_skill(context, *git, repo, origin.skill, version);
    }
    const cache::CacheIdentity identity(cache::CacheIdentity::Registry{repo, origin.skill, version});
    const cache::ContentCache cache(context.cache_root);

    if (const std::optional<cache::CacheEntry> entry = cache.lookup(identity)) {
        FetchedSkillFolder cached = cached_skill_folder(context.cache_root, *entry);
        check_artifact_version(origin.skill, version, declared_version(cached.skill_dir));
        return cached;
    }

    placement::FetchWorkspace workspace = placement::FetchWorkspace::create();
    const std::string bytes = download_package(manager, repo, origin.skill, version);
    const fs::path archive = workspace.path() / ("package-" + version + ".zip");
    write_workspace_file(archive, bytes);
    fs::path skill_dir = unpack_archive(archive, workspace.path());
    // A package that declares another version would poison the cache entry of the selected one.
    check_artifact_version(origin.skill, version, declared_version(skill_dir));
    publish_best_effort(cache, identity, skill_dir, "registry package");
    return {std::move(skill_dir), std::move(workspace), std::nullopt};
}

}  // namespace plumewise::core::install
