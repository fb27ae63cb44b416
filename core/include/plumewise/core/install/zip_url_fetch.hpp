#pragma once

// Downloading a ZIP URL, revalidated against the entity tag and date the server sent last time,
// and unpacking it into a fetch workspace through the content cache.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "plumewise/core/cache/cache_index_files.hpp"
#include "plumewise/foundation/http/client.hpp"

namespace plumewise::core::install {

/// A complete answer body with the validators the server sent (a value that is not visible ASCII
/// or tab counts as absent).
struct ZipDownloaded {
    std::string bytes;
    std::optional<std::string> etag;
    std::optional<std::string> last_modified;
};
struct ZipNotModified {};
using ZipDownloadOutcome = std::variant<ZipDownloaded, ZipNotModified>;

/// The speed below which a ZIP URL's download fails (under 1 KiB a second over 30 s): a server
/// that trickles its answer would otherwise hold the command for ever. For the fetch and the
/// bundle probe alike.
foundation::http::LowSpeedLimit zip_url_low_speed();

/// A GET of `url`, conditional when a validator is given (If-None-Match and If-Modified-Since for
/// the values it holds). Throws ServiceError InvalidOperation "Failed to download '{url}': {error}"
/// for a failed request or a status from 400 to 599, "Failed to read '{url}': {error}" for a body
/// that did not arrive whole, and "'{url}' returned 304 Not Modified to an unconditional request (no
/// validators were sent)".
ZipDownloadOutcome conditional_zip_download(const foundation::http::Client& client, const std::string& url,
                                            const std::optional<cache::ZipValidator>& validator);

/// The content a lock holds of a ZIP URL's skill: its label and content digest.
struct LockedZipContent {
    std::string label;
    std::string checksum;
    /// Other content at the URL is refused unless a cached artifact holds the locked content.
    bool cached_content = false;
};

/// The skill folder of downloaded archive bytes: in the cache entry of the same bytes, where it
/// lies, else unpacked into `workspace` and published. Records the URL's validators either way,
/// unless the content differs from `locked`. Throws ServiceError for an unsafe archive, one
/// without a single skill, and file failures; Validation "locked checksum for '{label}' does not
/// match the content now at '{url}'; run `plumewise skill update {label}` to take the new
/// content" for a download the lock does not hold.
std::filesystem::path fetch_zip_url_to_cache(const std::filesystem::path& cache_root, const std::string& url,
                                             const std::filesystem::path& workspace, const ZipDownloaded& download,
                                             const std::optional<LockedZipContent>& locked = std::nullopt);

/// The skill folder of the ZIP URL, downloaded into `workspace`, or revalidated or, when the
/// server cannot be reached, taken from the content cached at the last download (with a
/// warning), in the cache entry where it lies.
std::filesystem::path fetch_zip_url(const foundation::http::ClientOptions& http, const std::filesystem::path& cache_root,
                                    const std::string& url, const std::filesystem::path& workspace,
                                    const std::optional<LockedZipContent>& locked = std::nullopt);

}  // namespace plumewise::core::install
