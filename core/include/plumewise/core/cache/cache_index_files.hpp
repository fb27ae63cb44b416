#pragma once

// The content cache's two index files, which link URLs to cached content so that an install works
// offline after an online one: git-resolutions.json (which commit a git ref last named) and
// zip-validators.json (the HTTP validators and content hash of each downloaded ZIP URL). Both are
// read, changed and rewritten whole without a lock; every write is atomic and the last one wins.
// URLs are keyed without their user information, and the files are the owner's alone (0600).

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "plumewise/core/model/origin.hpp"
#include "plumewise/core/time/utc_time.hpp"

namespace plumewise::core::cache {

inline constexpr std::string_view kGitResolutionsFileName = "git-resolutions.json";
inline constexpr std::string_view kZipValidatorsFileName = "zip-validators.json";

/// The ref part of a resolution key: "HEAD", "branch:NAME", "tag:NAME" or "commit:ID".
std::string git_ref_cache_key(const model::GitRef& ref);

/// "{url}#{ref_key}", the URL as the origin writes it less its user information (no other
/// normalisation).
std::string git_resolution_key(std::string_view url, std::string_view ref_key);

/// What a git ref named when it was last resolved online.
struct GitResolution {
    std::string sha;
    time::UtcTime resolved_at;
    friend bool operator==(const GitResolution&, const GitResolution&) = default;
};

/// git-resolutions.json: resolution key to the commit its ref last named.
struct GitResolutions {
    std::map<std::string, GitResolution> entries;

    /// The file below root/index; empty when it does not exist. Throws ServiceError: Io when it
    /// cannot be read, Validation "failed to parse {path}: {error}" when it is damaged.
    static GitResolutions load(const std::filesystem::path& root);

    /// Records `sha` for the ref now, replacing an earlier record of the key, and rewrites the
    /// file. Throws what load and save throw; a damaged file stays as it is.
    static void record(const std::filesystem::path& root, std::string_view url, std::string_view ref_key,
                       std::string_view sha);

    /// The record of exactly this URL and ref key.
    std::optional<GitResolution> lookup(std::string_view url, std::string_view ref_key) const;

    /// Rewrites the file from `entries`. Throws ServiceError: Validation "failed to serialize
    /// {path}: {error}" for text that is not UTF-8, Io when the write fails (the old file stays).
    void save(const std::filesystem::path& root) const;
};

/// How the last download of a ZIP URL can be revalidated, and which cache entry holds its content.
struct ZipValidator {
    std::optional<std::string> etag;
    std::optional<std::string> last_modified;
    std::string content_hash;  ///< also the content hash of the archive's ZipUrl cache entry
    time::UtcTime fetched_at;
    friend bool operator==(const ZipValidator&, const ZipValidator&) = default;
};

/// zip-validators.json: ZIP URL, as the origin writes it less its user information, to its
/// validator. A recorded ETag or Last-Modified that could not be sent as a header is read as no
/// validator at all (both left out).
struct ZipValidators {
    std::map<std::string, ZipValidator> entries;

    /// The file below root/index; empty when it does not exist. Throws as GitResolutions::load.
    static ZipValidators load(const std::filesystem::path& root);

    /// Records the validator of `url` fetched now, replacing an earlier one, and rewrites the
    /// file. Throws as GitResolutions::record.
    static void save(const std::filesystem::path& root, std::string_view url, std::string_view content_hash,
                     std::optional<std::string> etag, std::optional<std::string> last_modified);

    /// The validator recorded for exactly this URL.
    std::optional<ZipValidator> lookup(std::string_view url) const;
};

}  // namespace plumewise::core::cache
