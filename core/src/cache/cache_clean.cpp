/*
 * Empties the chosen kinds of cache entries under a root folder and reports how many went and how
 * many bytes they held. The root's layout is checked before anything is deleted; then the entries
 * listed for each kind pass one by one through a containment check, a size count and the removal.
 * The kind folders themselves stay, and so do the index and tmp folders, which belong to no kind.
 */
#include "plumewise/core/cache/cache_clean.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "plumewise/core/cache/content_cache.hpp"
#include "plumewise/core/logging/logging.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/model/io_failure.hpp"
#include "plumewise/core/model/path_safety.hpp"

#include "cache/log_targets.hpp"

namespace plumewise::core::cache {

namespace fs = std::filesystem;

namespace {

// The first four are the folder names that cache_kind_dir_name gives, so a new kind must be added
// here too, or cleaning refuses a root that holds its folder.
constexpr std::array<std::string_view, 7> kRootNames = {"git", "registry", "local", "zip", "index", "tmp", "CACHEDIR.TAG"};

// Refuses a root holding anything the cache does not write itself: such a folder may be a user's.
void check_cache_layout(const fs::path& root) {
    std::error_code error;
    fs::directory_iterator it(root, error);
    for (const fs::directory_iterator end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (std::find(kRootNames.begin(), kRootNames.end(), name) != kRootNames.end()) continue;
        throw ServiceError::validation("refusing to clean '" + root.string() +
                                       "': it does not look like a plumewise cache root (found unexpected entry '" +
                                       name +
                                       "'). If this is really your cache directory, remove any unrelated files from "
                                       "it first; otherwise check PLUMEWISE_CACHE_DIR");
    }
    model::throw_if_failed(error);
}

void clean_entry(const fs::path& entry, const fs::path& canonical_root, CacheCleanResult& result) {
    std::error_code error;
    // Links are resolved for the entry as they were for the root, so the two compare by where they
    // really lie. An entry that cannot be resolved, for example because it has gone since the
    // listing, is passed over uncounted.
    const fs::path resolved = fs::canonical(entry, error);
    if (error) return;
    if (resolved == canonical_root || !model::is_within_root(resolved, canonical_root)) {
        logging::warn(kLogTarget, "refusing to delete cache entry outside the cache root: {}", entry.string());
        return;
    }
    std::uint64_t bytes = 0;
    // The size only feeds the report: when counting it fails, the entry is still removed and adds
    // 0 bytes.
    try {
        bytes = dir_size_recursive(entry);
    } catch (const ServiceError&) {
        bytes = 0;
    }
    remove_cache_dir_recursive(entry);
    ++result.entries_removed;
    result.bytes_reclaimed += bytes;
}

}  // namespace

CacheCleanResult clean_content_cache(const fs::path& root, std::span<const CacheIdentity::Kind> kinds) {
    CacheCleanResult result;
    std::error_code error;
    if (!fs::is_directory(root, error)) return result;
    check_cache_layout(root);
    const fs::path canonical_root = fs::canonical(root, error);
    model::throw_if_failed(error);
    for (const CacheIdentity::Kind kind : kinds) {
        const fs::path kind_dir = root / std::string(cache_kind_dir_name(kind));
        if (!fs::is_directory(kind_dir, error)) continue;
        for (const fs::path& entry : ContentCache::list_entries(kind_dir, ContentCache::entry_depth(kind))) {
            clean_entry(entry, canonical_root, result);
        }
    }
    return result;
}

}  // namespace plumewise::core::cache
