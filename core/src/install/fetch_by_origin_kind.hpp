#pragma once

// The ways fetch_origin_to_cache fetches, one per origin kind, and what they share.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "plumewise/core/cache/cache_signatures.hpp"
#include "plumewise/core/cache/content_cache.hpp"
#include "plumewise/core/install/fetch_origin.hpp"

namespace plumewise::core::install {

inline constexpr std::string_view kFetchLogTarget = "plumewise_core::install";

/// What a fetch leaves for the completion steps.
struct FetchedSkillFolder {
    std::filesystem::path skill_dir;
    placement::FetchWorkspace workspace;
    std::optional<std::string> commit;
    /// The signatures of the files of `skill_dir`, a cache entry, taken by the walk that found it
    /// copyable; none where they were not taken.
    std::optional<model::TreeSignatures> signatures;
    /// For a cache entry whose content digest record still held by stats alone: that record, whose
    /// digest is then not taken again.
    std::optional<model::SignedDigest> held_digest;
};

/// A repository's tree at one commit, without .git: a content cache entry (not yet checked for
/// what a copy refuses), or a fresh checkout in its workspace.
struct GitTree {
    std::filesystem::path path;
    placement::FetchWorkspace workspace;
    std::string commit;
};

/// The tree of `url` at the commit `ref` names now (when the remote cannot tell: the one it named
/// last time), from the content cache or cloned and published there.
GitTree fetch_git_tree(const FetchContext& context, const std::string& url, const model::GitRef& ref);

FetchedSkillFolder fetch_git_origin(const FetchContext& context, const model::GitOrigin& origin);
FetchedSkillFolder fetch_local_origin(const FetchContext& context, const model::LocalOrigin& origin);
FetchedSkillFolder fetch_repository_origin(const FetchContext& context, const model::RepositoryOrigin& origin);

/// The content digest of a fetched skill folder; one in the content cache is trusted while its
/// files keep the signatures recorded when it was last digested, and comes with that record.
/// `signatures`: the folder's, taken by the fetch just now (none: taken here).
cache::CachedDigest tree_digest(const std::filesystem::path& cache_root, const std::filesystem::path& skill_dir,
                                std::optional<model::TreeSignatures> signatures = std::nullopt);

/// The version the skill folder declares, after its skill-level manifest.
std::string declared_version(const std::filesystem::path& skill_dir);

/// The skill folder found in the cache entry, used where it lies: the placement copies it out. An
/// entry its copy would refuse (a link, an entry neither file nor folder) is refused now, as such.
std::filesystem::path cached_skill_root(const cache::CacheEntry& entry);
/// The same with the signatures of the skill folder's files where the entry holds it at its top:
/// those of its content digest record where that still holds by stats alone, else taken by the
/// one walk that also finds the entry copyable.
FetchedSkillFolder cached_skill_folder(const std::filesystem::path& cache_root, const cache::CacheEntry& entry);
/// The first of those ways alone: the entry folder at `entry_path` (which need not exist) by its
/// content digest record, where that still holds by stats alone and shows SKILL.md at its top.
std::optional<FetchedSkillFolder> held_skill_folder(const std::filesystem::path& cache_root,
                                                    const std::filesystem::path& entry_path);

/// The skill folder of a cached ZIP URL artifact whose content digest is `checksum`: the entry
/// of `first_hash` (the URL's recorded artifact) when that holds it, else the first other cached
/// ZIP artifact that does, found by comparing their digests; none when no cached artifact holds it.
/// An artifact its copy would refuse is passed over.
std::optional<std::filesystem::path> cached_zip_holding(const std::filesystem::path& cache_root, std::string_view checksum,
                                                        const std::optional<std::string>& first_hash);

/// The refusal of a locked ZIP URL skill whose locked content no cached artifact holds.
ServiceError zip_content_changed(std::string_view label, const std::string& url);

/// Writes `bytes` to a new file `path` in the workspace. Throws ServiceError Io.
void write_workspace_file(const std::filesystem::path& path, std::string_view bytes);

/// Unpacks the archive into `workspace`/extracted and finds the skill folder there.
std::filesystem::path unpack_archive(const std::filesystem::path& archive, const std::filesystem::path& workspace);

/// Publishes `folder` under `identity`; a failure only logs "failed to publish {what} to content
/// cache: {error}".
void publish_best_effort(const cache::ContentCache& cache, const cache::CacheIdentity& identity, const std::filesystem::path& folder,
                         std::string_view what, cache::CachedLinks links = cache::CachedLinks::Refused);

}  // namespace plumewise::core::install
