#pragma once

// Emptying the content cache: entry folders go, the cache's own layout stays. The root is checked
// first so that a misdirected PLUMEWISE_CACHE_DIR never deletes a user's folders.

#include <cstdint>
#include <filesystem>
#include <span>

#include "plumewise/core/cache/cache_identity.hpp"

namespace plumewise::core::cache {

/// What one clean removed.
struct CacheCleanResult {
    std::uint64_t entries_removed = 0;
    std::uint64_t bytes_reclaimed = 0;
};

/// Removes the entry folders of `kinds` (in that order) below `root`. A missing root removes
/// nothing. Throws ServiceError, before anything is deleted: Validation when the root holds a name
/// other than the kind folders, "index", "tmp" and "CACHEDIR.TAG"; Io when the root cannot be read
/// or resolved. An entry that resolves outside the canonical root is skipped with a warning in the
/// log, one that cannot be resolved silently; an entry that cannot be measured counts 0 bytes. A
/// failed deletion throws ServiceError Io, the entries removed before it staying removed.
CacheCleanResult clean_content_cache(const std::filesystem::path& root, std::span<const CacheIdentity::Kind> kinds);

}  // namespace plumewise::core::cache
