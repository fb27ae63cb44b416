#pragma once

// The content cache: fetched skill content shared by every project of a user and by concurrent
// processes. An entry is published once, by renaming a fully written private copy into place, so
// a reader never sees half an entry; it is never changed afterwards. There are no locks: the first
// rename for an identity wins and later publishers use the entry already there.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "plumewise/core/cache/cache_identity.hpp"
#include "plumewise/foundation/platform/platform_dirs.hpp"

namespace plumewise::core::cache {

/// A published entry: the identity it was published under and its folder.
struct CacheEntry {
    CacheIdentity identity;
    std::filesystem::path path;
};

/// The entries of one kind: how many, and the bytes of their files.
struct ContentSourceStats {
    std::uint64_t entry_count = 0;
    std::uint64_t total_bytes = 0;
};

/// The calls of a publication that tests replace, to play out failures of other platforms (a
/// virus scanner holding a fresh folder on Windows) and races with other writers.
struct CachePublishCalls {
    std::function<std::error_code(const std::filesystem::path& from, const std::filesystem::path& to)> rename;
    std::function<void(std::chrono::milliseconds)> sleep;

    /// The operating system's rename and a real sleep.
    static CachePublishCalls system();
};

/// What a publication does with a link below its source folder.
enum class CachedLinks {
    Refused,
    /// Copied as a link with the same target text, never followed. For a repository's tree, whose
    /// readers hold only the skill folder they take to what a copy refuses, as in a fresh checkout.
    Kept,
};

class ContentCache {
public:
    /// The variable that names the cache root instead of the platform's cache folder.
    static constexpr std::string_view kRootVariable = "PLUMEWISE_CACHE_DIR";

    /// PLUMEWISE_CACHE_DIR when it is valid UTF-8 and not blank (taken as written), else the
    /// platform's per-user cache folder with "plumewise" appended. Creates nothing. Throws
    /// ServiceError Config when the platform names no cache folder.
    static std::filesystem::path root_dir(const foundation::platform::EnvironmentSnapshot& environment);
    static std::filesystem::path root_dir() { return root_dir(foundation::platform::EnvironmentSnapshot::current()); }

    explicit ContentCache(std::filesystem::path root, CachePublishCalls calls = CachePublishCalls::system());

    const std::filesystem::path& root() const { return root_; }

    /// The entry of `identity` when its folder exists; none also for an identity that maps to no
    /// path. Only reads.
    std::optional<CacheEntry> lookup(const CacheIdentity& identity) const;
    /// Where the entry of `identity` lies, whether or not it exists; none for an identity that maps
    /// to no path. Looks at nothing, for a caller whose next look at the folder tells it.
    std::optional<std::filesystem::path> entry_path(const CacheIdentity& identity) const;

    /// Publishes a copy of the folder `source` under `identity`, or returns the entry already
    /// there without copying: an entry is never replaced. Writes CACHEDIR.TAG when it is missing
    /// (a failure there is only logged). Throws ServiceError: Validation for an identity that maps
    /// to no path or a source that is not a folder; Io for a link in the source ("refusing to
    /// cache symlink: {path}", unless `links` keeps them) and every file-system failure. On failure
    /// nothing is left at the entry path and the private copy is gone.
    CacheEntry put_directory(const CacheIdentity& identity, const std::filesystem::path& source,
                             CachedLinks links = CachedLinks::Refused) const;

    /// The entries of one kind and the bytes of their files; 0 and 0 when the kind has no folder.
    /// Throws ServiceError Io.
    ContentSourceStats summarize(CacheIdentity::Kind kind) const;

    /// The entry folders below a kind's folder at `depth` levels (1 for most kinds, 3 for
    /// registry/SOURCE/SKILL/VERSION), sorted; files and links are passed over. Throws ServiceError
    /// Io when a folder cannot be read.
    static std::vector<std::filesystem::path> list_entries(const std::filesystem::path& kind_dir, unsigned depth);

    /// How deep the entries of a kind lie below its folder.
    static unsigned entry_depth(CacheIdentity::Kind kind) { return kind == CacheIdentity::Kind::Registry ? 3 : 1; }

private:
    std::filesystem::path root_;
    CachePublishCalls calls_;
};

/// The bytes of every file below `path`; links are neither followed nor counted. Throws
/// ServiceError Io.
std::uint64_t dir_size_recursive(const std::filesystem::path& path);

/// Removes the folder `path` with everything below it; links inside are removed as links, never
/// followed. Throws ServiceError Io at the first failure, and for a missing path.
void remove_cache_dir_recursive(const std::filesystem::path& path);

}  // namespace plumewise::core::cache
