#include "plumewise/core/install/zip_url_fetch.hpp"

#include <chrono>
#include <cstdlib>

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

}  // namespace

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
    if (response.status == 304) {
        if (validator) return ZipNotModified{};
        throw ServiceError::invalid_operation("'" + shown(url) +
                                              "' returned 304 Not Modified to an unconditional request (no validators were sent)");
    }
    if (response.status >= 400 && response.status <= 599) {
        throw ServiceError::invalid_operation("Failed to download '" + shown(url) + "': HTTP status " +
                                              http::status_text(response.status));
    }
    return ZipDownloaded{std::move(response.body), validator_header(response, "ETag"),
                         validator_header(response, "Last-Modified")};
}

fs::path fetch_zip_url_to_cache(const fs::path& cache_root, const std::string& url, const fs::path& workspace,
                                const ZipDownloaded& download, const std::optional<LockedZipContent>& locked) {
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
    // not replace the one it holds.
    if (locked && !model::content_digest_matches(skill_dir, locked->checksum)) {
        throw ServiceError::validation("locked checksum for '" + locked->label + "' does not match the content now at '" +
                                       shown(url) + "'; run `plumewise skill update " + locked->label +
                                       "` to take the new content");
    }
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
    try {
        outcome = conditional_zip_download(client, url, validator);
    } catch (const ServiceError& error) {
        const std::optional<cache::CacheEntry> entry = validator ? cached_content(cache, *validator) : std::nullopt;
        if (!entry) throw;
        logging::warn(kFetchLogTarget, "could not fetch '{}' ({}); using the content cached on {} instead (hash {})",
                      shown(url), error.what(), time::format_utc_display(validator->fetched_at), validator->content_hash);
        return cached_skill_root(*entry);
    }

    if (std::holds_alternative<ZipNotModified>(outcome)) {
        if (const std::optional<cache::CacheEntry> entry = cached_content(cache, *validator)) {
            return cached_skill_root(*entry);
        }
        logging::warn(kFetchLogTarget, "cached content for '{}' (hash {}) is no longer in the content cache; re-downloading",
                      shown(url), validator->content_hash);
        outcome = conditional_zip_download(client, url, std::nullopt);
    }
    return fetch_zip_url_to_cache(cache_root, url, workspace, std::get<ZipDownloaded>(outcome), locked);
}

}  // namespace plumewise::core::install
