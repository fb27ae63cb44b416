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

/// A GET of `url`, conditional when a validator is given (If-None-Match and If-Modified-Since for
/// the values it holds). Throws ServiceError InvalidOperation "Failed to download '{url}': {error}"
/// for a failed request or a status from 400 to 599, "Failed to read '{url}': {error}" for a body
/// that did not arrive whole, and "'{url}' returned 304 Not Modified to an unconditional request (no
/// validators were sent)".
ZipDownloadOutcome conditional_zip_download(const foundation::http::Client& client, const std::string& url,
                                            const std::optional<cache::ZipValidator>& validator);

/// The skill folder of downloaded archive bytes: in the cache entry of the same bytes, where it
/// lies, else unpacked into `workspace` and published. Records the URL's validators either way. Throws
/// ServiceError for an unsafe archive, one without a single skill, and file failures.
std::filesystem::path fetch_zip_url_to_cache(const std::filesystem::path& cache_root, const std::string& url,
                                             const std::filesystem::path& workspace, const ZipDownloaded& download);

/// The skill folder of the ZIP URL, downloaded into `workspace`, or revalidated or, when the
/// server cannot be reached, taken from the content cached at the last download (with a
/// warning), in the cache entry where it lies.
std::filesystem::path fetch_zip_url(const foundation::http::ClientOptions& http, const std::filesystem::path& cache_root,
                                    const std::string& url, const std::filesystem::path& workspace);

}  // namespace plumewise::core::install
