// Repository origins: the version chosen from the repository's cached index, its package taken
// from the content cache or downloaded, and published only once it declares that version.

#include "install/fetch_by_origin_kind.hpp"
#include "plumewise/core/install/offline_resolution.hpp"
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

}  // namespace

FetchedSkillFolder fetch_repository_origin(const FetchContext& context, const model::RepositoryOrigin& origin) {
    if (context.repositories == nullptr) {
        throw ServiceError::config("No repositories configured; cannot fetch an Origin::Repository skill");
    }
    const repository::RepositoryManager& manager = *context.repositories;
    const std::string repo = repository::resolve_repository_alias(manager, origin.repo);
    const std::string version = install::resolve_version_from_cached_index(context.cache_root, repo, origin.skill, origin.version);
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
