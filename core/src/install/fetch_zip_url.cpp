/*
 * Fetches the skill behind a ZIP URL, with a request that the server can answer with 304 when the
 * content cached earlier is still current. fetch_zip_url asks with the validator recorded for the
 * URL, falls back to the cached content on failure, and hands new bytes to fetch_zip_url_to_cache,
 * which stores them under their SHA-256. A lock adds one more check: content whose digest differs
 * may be replaced by another cached artifact that holds the locked content, found through
 * cached_zip_holding. The validator record is written last, once the lock has accepted the
 * content.
 */
#include "plumewise/core/install/zip_url_fetch.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "install/fetch_by_origin_kind.hpp"
#include "plumewise/core/logging/logging.hpp"
#include "plumewise/core/model/recorded_digest.hpp"
#include "plumewise/foundation/crypto/sha256.hpp"
#include "plumewise/core/storage/git_commands.hpp"
#include "plumewise/foundation/http/status_text.hpp"

namespace plumewise::core::install {

namespace fs = std::filesystem;
namespace http = foundation::http;

namespace {

std::string shown(const std::string& url) { return storage::redact_url_credentials(url); }

// A value with a control or non-ASCII byte is dropped whole, because it is later sent back as a
// request header. A dropped ETag only means that the next request goes without If-None-Match.
std::optional<std::string> validator_header(const http::Response& response, std::string_view name) {
    std::optional<std::string> value = response.header(name);
    if (!value) return std::nullopt;
    for (const char c : *value) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte != '\t' && (byte < 32 || byte > 126)) return std::nullopt;
    }
    return value;
}

constexpr foundation::http::LowSpeedLimit kZipUrlLowSpeed{.bytes_per_second = 1024, .period = std::chrono::seconds(30)};

std::optional<cache::CacheEntry> cached_content(const cache::ContentCache& cache, const cache::ZipValidator& validator) {
    return cache.lookup(cache::CacheIdentity::ZipUrl{validator.content_hash});
}

// The cached artifact holding the locked content, where the lock allows it, when the URL's
// content is other bytes now.
fs::path locked_artifact(const fs::path& cache_root, const std::string& url, const LockedZipContent& locked) {
    // The recorded hash is not passed on as a first guess, since the URL's content has already
    // failed the digest check when this is called.
    if (locked.cached_content) {
        if (std::optional<fs::path> cached = cached_zip_holding(cache_root, locked.checksum, std::nullopt)) return std::move(*cached);
    }
    throw zip_content_changed(locked.label, url);
}

// `skill_dir`, the URL's recorded content, unless a lock restored alone names other content.
fs::path as_locked(const fs::path& cache_root, const std::string& url, fs::path skill_dir,
                   const std::optional<LockedZipContent>& locked) {
    // Content is returned unchecked when the lock does not allow cached content; on a pinned
    // install verify_locked_facts still compares the digest afterwards.
    if (!locked || !locked->cached_content || model::content_digest_matches(skill_dir, locked->checksum)) return skill_dir;
    return locked_artifact(cache_root, url, *locked);
}

bool is_hash_name(const std::string& name) {
    // all_of is true for an empty range, hence the separate test. The unsigned char parameter
    // keeps isxdigit from getting a negative value, which would be undefined.
    return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

// The artifact's skill folder when its content digest is `checksum`; none for any other content
// or one its copy would refuse.
std::optional<fs::path> holding(const fs::path& cache_root, const cache::ContentCache& cache, const std::string& hash,
                                std::string_view checksum) {
    const std::optional<cache::CacheEntry> entry = cache.lookup(cache::CacheIdentity::ZipUrl{hash});
    if (!entry) return std::nullopt;
    // An artifact that cannot be located or digested counts as no match, so one bad entry does not
    // end the search through the others.
    try {
        fs::path skill_dir = cached_skill_root(*entry);
        if (tree_digest(cache_root, skill_dir).digest == checksum) return skill_dir;
    } catch (const ServiceError&) {
    }
    return std::nullopt;
}

}  // namespace

std::optional<fs::path> cached_zip_holding(const fs::path& cache_root, std::string_view checksum,
                                           const std::optional<std::string>& first_hash) {
    const cache::ContentCache cache(cache_root);
    // The caller's guess goes first: a match here spares listing the directory and digesting the
    // other artifacts.
    if (first_hash) {
        if (std::optional<fs::path> found = holding(cache_root, cache, *first_hash, checksum)) return found;
    }
    std::vector<std::string> hashes;
    std::error_code error;
    // With the error_code forms a missing cache directory or a failed step ends the loop instead
    // of throwing, and the names gathered so far are still tried.
    for (fs::directory_iterator listing(cache_root / cache::cache_kind_dir_name(cache::CacheIdentity::Kind::ZipUrl), error), end;
         !error && listing != end; listing.increment(error)) {
        std::string name = listing->path().filename().string();
        // An absent first_hash differs from each name, so nothing is skipped then; a present one
        // has been tried above.
        if (is_hash_name(name) && name != first_hash) hashes.push_back(std::move(name));
    }
    // In name order, so that equal content in two artifacts is taken from the same one each time.
    std::sort(hashes.begin(), hashes.end());
    for (const std::string& hash : hashes) {
        if (std::optional<fs::path> found = holding(cache_root, cache, hash, checksum)) return found;
    }
    return std::nullopt;
}

ServiceError zip_content_changed(std::string_view label, const std::string& url) {
    const std::string id(label);
    return ServiceError::validation("locked checksum for '" + id + "' does not match the content now at '" + shown(url) +
                                    "'; run `plumewise skill update " + id + "` to take the new content");
}

#ifdef PLUMEWISE_TEST_ZIP_LOW_SPEED
// Test builds only: PLUMEWISE_TEST_ZIP_LOW_SPEED_MS shortens the window, so that a trickled
// download fails within a test.
http::LowSpeedLimit zip_url_low_speed() {
    http::LowSpeedLimit limit = kZipUrlLowSpeed;
    if (const char* text = std::getenv("PLUMEWISE_TEST_ZIP_LOW_SPEED_MS")) limit.period = std::chrono::milliseconds(std::atoll(text));
    return limit;
}
#else
http::LowSpeedLimit zip_url_low_speed() { return kZipUrlLowSpeed; }
#endif

ZipDownloadOutcome conditional_zip_download(const http::Client& client, const std::string& url,
                                            const std::optional<cache::ZipValidator>& validator) {
    http::Request request{.url = url};
    if (validator) {
        if (validator->etag) request.headers.push_back({"If-None-Match", *validator->etag});
        if (validator->last_modified) request.headers.push_back({"If-Modified-Since", *validator->last_modified});
    }
    http::Response response;
    try {
        response = client.send(request);
    } catch (const http::HttpError& error) {
        // The body arrives with the head in one call; a failure after the head is a failed read.
        const char* verb = error.is_body_failure() ? "Failed to read '" : "Failed to download '";
        throw ServiceError::invalid_operation(verb + shown(url) + "': " + error.what());
    }
    // A 304 brings no content, so it is an answer only when the caller passed a validator and may
    // have a cached copy. ZipNotModified therefore never reaches a caller that passed none.
    if (response.status == 304) {
        if (validator) return ZipNotModified{};
        throw ServiceError::invalid_operation("'" + shown(url) +
                                              "' returned 304 Not Modified to an unconditional request (no validators were sent)");
    }
    if (response.status >= 400 && response.status <= 599) {
        throw ServiceError::invalid_operation("Failed to download '" + shown(url) + "': HTTP status " +
                                              http::status_text(response.status));
    }
    // Only the body is moved out, so the headers can still be read from the response.
    return ZipDownloaded{std::move(response.body), validator_header(response, "ETag"),
                         validator_header(response, "Last-Modified")};
}

fs::path fetch_zip_url_to_cache(const fs::path& cache_root, const std::string& url, const fs::path& workspace,
                                const ZipDownloaded& download, const std::optional<LockedZipContent>& locked) {
    // The key depends on the bytes alone, so two URLs that serve the same archive share one cache
    // entry, and a repeated download skips the unpacking.
    const std::string key = foundation::crypto::sha256_hex(download.bytes);
    const cache::ContentCache cache(cache_root);
    const cache::CacheIdentity identity(cache::CacheIdentity::ZipUrl{key});
    fs::path skill_dir;
    if (const std::optional<cache::CacheEntry> entry = cache.lookup(identity)) {
        skill_dir = cached_skill_root(*entry);
    } else {
        const fs::path archive = workspace / "package.zip";
        write_workspace_file(archive, download.bytes);
        skill_dir = unpack_archive(archive, workspace);
        publish_best_effort(cache, identity, skill_dir, "zip-url content");
    }
    // The record names what the URL's content is taken to be: a download the lock refuses must
    // not replace the one it holds. The locked bytes may still be cached from an earlier download.
    if (locked && !model::content_digest_matches(skill_dir, locked->checksum)) return locked_artifact(cache_root, url, *locked);
    // The skill is already in hand, so a failed save is only logged. The cost is at most another
    // full download next time.
    try {
        cache::ZipValidators::save(cache_root, url, key, download.etag, download.last_modified);
    } catch (const ServiceError& error) {
        logging::warn(kFetchLogTarget, "failed to record zip-url validator: {}", error.what());
    }
    return skill_dir;
}

fs::path fetch_zip_url(const http::ClientOptions& options, const fs::path& cache_root, const std::string& url,
                       const fs::path& workspace, const std::optional<LockedZipContent>& locked) {
    http::ClientOptions guarded = options;
    guarded.redirects = http::refusing_downgrades(options.redirects);
    guarded.low_speed = zip_url_low_speed();
    const http::Client client(std::move(guarded));
    const std::optional<cache::ZipValidator> validator = cache::ZipValidators::load(cache_root).lookup(url);
    const cache::ContentCache cache(cache_root);

    ZipDownloadOutcome outcome;
    // conditional_zip_download turns HTTP failures and 4xx or 5xx statuses into ServiceError, so
    // both end here. With a recorded and still cached copy, a 503 becomes a warning and the older
    // content is used; without one the error goes on to the caller.
    try {
        outcome = conditional_zip_download(client, url, validator);
    } catch (const ServiceError& error) {
        const std::optional<cache::CacheEntry> entry = validator ? cached_content(cache, *validator) : std::nullopt;
        if (!entry) throw;
        logging::warn(kFetchLogTarget, "could not fetch '{}' ({}); using the content cached on {} instead (hash {})",
                      shown(url), error.what(), time::format_utc_display(validator->fetched_at), validator->content_hash);
        return as_locked(cache_root, url, cached_skill_root(*entry), locked);
    }

    if (std::holds_alternative<ZipNotModified>(outcome)) {
        // The validator is present here, because a 304 without one has already thrown.
        if (const std::optional<cache::CacheEntry> entry = cached_content(cache, *validator)) {
            return as_locked(cache_root, url, cached_skill_root(*entry), locked);
        }
        logging::warn(kFetchLogTarget, "cached content for '{}' (hash {}) is no longer in the content cache; re-downloading",
                      shown(url), validator->content_hash);
        // Asked without conditions, the server has to send the body: another 304 throws, so the
        // std::get below finds a ZipDownloaded. This call is outside the try block, since the
        // cached copy is known to be gone.
        outcome = conditional_zip_download(client, url, std::nullopt);
    }
    return fetch_zip_url_to_cache(cache_root, url, workspace, std::get<ZipDownloaded>(outcome), locked);
}

}  // namespace plumewise::core::install
