/*
 * Lists and downloads skill packages from an HTTP registry. Both public paths fetch the skill's
 * index file, parse it to entries and then either rank the versions or pick one entry to download.
 * A download counts only once its SHA-256 matches the checksum in that entry. Requests go through
 * send_registry_get, which decides about credentials and redirects, and failures reach the caller
 * as ServiceError with the failed step in front.
 */
#include "plumewise/core/registry/client.hpp"

#include <algorithm>

#include "plumewise/foundation/crypto/sha256.hpp"
#include "plumewise/core/model/zip_url_origin.hpp"
#include "plumewise/foundation/http/status_text.hpp"
#include "plumewise/foundation/semver/semver.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::core::registry {

namespace http = foundation::http;
using foundation::semver::SemverError;
using foundation::semver::Version;

namespace {

// Keeps the original text beside its parsed form, so sorting uses semantic order while callers get
// back the exact string from the index.
struct RankedVersion {
    std::string text;
    std::optional<Version> parsed;  ///< none for a text that is no semantic version
};

// Turns the parser's exception into an empty result, so one odd version text cannot abort a whole
// listing.
std::optional<Version> parse_version(const std::string& text) {
    try {
        return Version::parse(text);
    } catch (const SemverError&) {
        return std::nullopt;
    }
}

// Highest first; texts that are no versions after all versions.
bool ranks_before(const RankedVersion& a, const RankedVersion& b) {
    // Two texts that both fail to parse compare as equal, which keeps this a valid strict ordering
    // for the sort.
    if (a.parsed && b.parsed) return *a.parsed > *b.parsed;
    return a.parsed.has_value() && !b.parsed.has_value();
}

// The result has the form "sha256:" plus 64 lower-case hex digits and is compared as plain text
// with the index entry's cksum.
std::string package_checksum(std::string_view bytes) {
    foundation::crypto::Sha256 sha;
    sha.update(bytes);
    const foundation::crypto::Sha256Digest digest = sha.finish();
    return "sha256:" + foundation::crypto::lower_hex(digest);
}

}  // namespace

std::string HttpRegistryClient::index_file_url(std::string_view skill_id) const {
    // Trailing slashes are cut so the join yields exactly one: a base ending in "/index//" and the
    // id "org/pkg" give "/index/org/pkg".
    std::string_view base = settings_.index_url;
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    return std::string(base) + "/" + std::string(skill_id);
}

std::vector<registry_index::IndexEntry> HttpRegistryClient::fetch_index_entries(std::string_view skill_id) const {
    http::Response response;
    try {
        response = send_registry_get(index_file_url(skill_id), options_.max_index_bytes);
    } catch (const ServiceError& failure) {
        throw ServiceError::custom(std::string("Failed to fetch skill index: ") + failure.what());
    }
    // A missing index file means the skill is unknown, not that the registry failed. The listing
    // is then empty, and a download reports "not found in registry".
    if (response.status == 404) return {};
    if (!response.ok()) {
        throw ServiceError::custom("Failed to fetch skill index: HTTP " + http::status_text(response.status));
    }
    return registry_index::parse_index_file(foundation::text::to_utf8_lossy(response.body));
}

std::vector<std::string> HttpRegistryClient::list_index_versions(std::string_view skill_id) const {
    std::vector<RankedVersion> versions;
    for (registry_index::IndexEntry& entry : fetch_index_entries(skill_id)) {
        if (entry.yanked) continue;
        // Parsing must come before the next line, which moves the text out of the entry.
        std::optional<Version> parsed = parse_version(entry.vers);
        versions.push_back({std::move(entry.vers), std::move(parsed)});
    }
    // The stable sort keeps index order among texts that rank equal. For example 1.0.0, foo, 2.0.0
    // becomes 2.0.0, 1.0.0, foo.
    std::stable_sort(versions.begin(), versions.end(), ranks_before);
    std::vector<std::string> texts;
    for (RankedVersion& version : versions) texts.push_back(std::move(version.text));
    return texts;
}

std::string HttpRegistryClient::download_package(std::string_view skill_id, std::string_view version) const {
    const std::vector<registry_index::IndexEntry> entries = fetch_index_entries(skill_id);
    // The version is matched as exact text and the first matching line wins; no semantic
    // comparison or range applies here.
    const auto entry =
        std::find_if(entries.begin(), entries.end(), [&](const registry_index::IndexEntry& line) { return line.vers == version; });
    const std::string label = "Skill " + std::string(skill_id) + " version " + std::string(version);
    if (entry == entries.end()) throw ServiceError::custom(label + " not found in registry");
    if (entry->yanked) throw ServiceError::custom(label + " has been yanked");
    // libcurl would send a user name and password in the URL as Basic auth, plain http or not.
    if (std::optional<std::string> refusal = model::zip_url_refusal(entry->download_url)) throw ServiceError::custom(*refusal);

    http::Response response;
    try {
        response = send_registry_get(entry->download_url, options_.max_package_bytes);
    } catch (const ServiceError& failure) {
        throw ServiceError::custom(std::string("Failed to download package: ") + failure.what());
    }
    if (!response.ok()) {
        throw ServiceError::custom("Failed to download package: HTTP " + http::status_text(response.status));
    }
    const std::string computed = package_checksum(response.body);
    if (computed != entry->cksum) {
        throw ServiceError::custom("Checksum mismatch: expected " + entry->cksum + ", got " + computed);
    }
    // The body is a member of a local object, so without the explicit move the return would copy
    // the whole package.
    return std::move(response.body);
}

}  // namespace plumewise::core::registry
