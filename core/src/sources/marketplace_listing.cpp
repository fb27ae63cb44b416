// Where a source's listing comes from: the in-memory cache, the on-disk index, or a live fetch of
// its catalogue from the content cache's tree of the commit its ref names, a temporary clone or an
// HTTP GET.

#include "plumewise/core/sources/marketplace_listing.hpp"

#include <mutex>
#include <shared_mutex>
#include <system_error>

#include "plumewise/core/cache/content_cache.hpp"
#include "plumewise/core/logging/logging.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/foundation/containers/overloaded.hpp"
#include "plumewise/core/model/origin.hpp"
#include "plumewise/core/model/read_text_file.hpp"
#include "plumewise/core/model/zip_url_origin.hpp"
#include "plumewise/core/repository_definition/repository_definition.hpp"
#include "plumewise/core/sources/source_index.hpp"
#include "plumewise/core/sources/sources_error.hpp"
#include "plumewise/core/storage/git_commands.hpp"
#include "plumewise/core/storage/git_storage.hpp"
#include "plumewise/foundation/http/client.hpp"
#include "plumewise/foundation/http/status_text.hpp"

namespace plumewise::core::sources {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLogTarget = "plumewise::sources";

// "2026-01-31 12:00:00.5 UTC"
std::string log_time(time::UtcTime time) {
    std::string text = time::format_rfc3339(time);
    // Only the separator and a final "Z" are changed, so text without them comes out as it was.
    if (const std::size_t t = text.find('T'); t != std::string::npos) text[t] = ' ';
    if (text.ends_with('Z')) text.replace(text.size() - 1, 1, " UTC");
    return text;
}

// Becomes part of the cache key. The prefix keeps a branch and a tag of the same name apart, and a
// branch wins when both are set, as it does in git_ref_text.
std::string git_ref_label(const GitSource& git) {
    if (git.branch) return "branch:" + *git.branch;
    if (git.tag) return "tag:" + *git.tag;
    return "HEAD";
}

bool fresh(const CachedListing& entry, time::UtcTime now) {
    // An entry from the future means the clock was set back. Its age cannot be known, so it counts
    // as stale.
    if (now < entry.stored_at) return false;
    // The age is cut down to whole seconds before the comparison: with a limit of 60 seconds, an
    // entry aged 60.9 seconds is still fresh and one aged 61 is not.
    return std::chrono::duration_cast<std::chrono::seconds>(now - entry.stored_at) <= entry.ttl;
}

// Returns the first fresh entry in key order, so the standard location of a ZIP source is
// preferred to the root one. Readers share the lock, and the listing is copied out while it is
// held.
std::optional<MarketplaceJson> cached(const SourcesManager& manager, const std::vector<std::string>& keys) {
    const time::UtcTime now = time::utc_now();
    std::shared_lock lock(manager.listing_cache()->mutex);
    for (const std::string& key : keys) {
        const auto found = manager.listing_cache()->entries.find(key);
        if (found != manager.listing_cache()->entries.end() && fresh(*found->second, now)) return found->second->listing;
    }
    return std::nullopt;
}

// Admission by kind, before any cache or network access.
void admit(const std::string& name, const SourceConfig& source) {
    // Local sources must be stopped here. load_marketplace_listing relies on it: their key list is
    // empty, yet it calls keys.front(), and it treats whatever is not a Git source as a ZIP one.
    std::visit(foundation::containers::Overloaded{
                   [](const LocalSource&) {
                       throw sources_error(SourcesFailure::Network,
                                                "Local sources do not support marketplace.json");
                   },
                   [&](const ZipUrlSource& zip) {
                       if (zip.auth) {
                           throw sources_error(SourcesFailure::ZipUrl,
                               *repository::unsupported_auth_message(name, repository::RepositoryKind::ZipUrl));
                       }
                   },
                   [&](const GitSource& git) {
                       if (git.auth) {
                           throw sources_error(SourcesFailure::Git,
                                                    *repository::unsupported_auth_message(
                                                        name, repository::RepositoryKind::GitMarketplace));
                       }
                   },
               },
               source);
}

// A fetched listing with the key to store it under. For a ZIP source that is the location that
// answered.
struct LiveListing {
    MarketplaceJson listing;
    std::string cache_key;
};

// Wording for error messages; git_ref_label gives the form used in cache keys.
std::string git_ref_text(const GitSource& git) {
    if (git.branch) return "branch '" + *git.branch + "'";
    if (git.tag) return "tag '" + *git.tag + "'";
    return "the default branch";
}

// A failed command, empty output or a ServiceError all give no commit, and the caller then falls
// back to the name of the ref. git ends its output with a newline, which has to go because the id
// is placed inside download links.
std::optional<std::string> head_commit(const storage::GitSettings& settings, const fs::path& clone) {
    try {
        const storage::GitOutput output =
            storage::run_git(settings, {"rev-parse", "HEAD"}, clone, settings.checkout_limit);
        std::string text = output.stdout_text;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
        if (output.success() && !text.empty()) return text;
    } catch (const ServiceError&) {
    }
    return std::nullopt;
}

// The listing of the catalogue in `tree`, the source's tree at the commit `ref`.
LiveListing git_tree_listing(const GitSource& git, const std::vector<std::string>& keys, const fs::path& tree,
                             const std::string& ref) {
    std::optional<std::string_view> found;
    for (const std::string_view candidate : {kPluginCataloguePath, kRootCataloguePath}) {
        std::error_code error;
        // symlink_status does not follow links, so a catalogue file that is itself a link counts
        // as absent and the next candidate is tried.
        if (fs::is_regular_file(fs::symlink_status(tree / candidate, error))) {
            found = candidate;
            break;
        }
    }
    if (!found) {
        throw sources_error(SourcesFailure::Git,
                                 "Repository '" + storage::redact_url_credentials(git.url) +
                                     "' has no marketplace catalog on " + git_ref_text(git) + ": expected " +
                                     std::string(kPluginCataloguePath) + " or " + std::string(kRootCataloguePath));
    }
    std::string text;
    try {
        text = model::read_outside_file(tree / *found, model::OutsideLinks::Refuse);
    } catch (const ServiceError& failure) {
        if (const IoError* io = failure.io_error()) throw sources_io_error(*io);
        throw;
    }
    logging::debug(kLogTarget, "Loaded marketplace.json from {} in git source", *found);
    // Passing the tree makes the parser read each skill's own files. A Git source has exactly one
    // cache key, so front() is that key.
    return {parse_marketplace_listing(text, git.url, ref, tree), keys.front()};
}

// The content cache's tree of the commit the source's ref names now, with that commit; none where
// the cache holds none or the remote does not answer (the clone then says why, as ever), asked
// once so that an unreachable remote is not waited for twice.
std::optional<std::pair<fs::path, std::string>> cached_git_tree(const GitSource& git, const ListingFetchOptions& options) {
    if (!options.content_cache_root) return std::nullopt;
    // Changes are made to a copy, so a clone that follows still runs with the caller's own number
    // of attempts.
    storage::GitSettings once = options.git;
    once.network_attempts = 1;
    std::string commit;
    try {
        commit = storage::GitStorage(once).fetch_commit(git.url, git.branch, git.tag);
    } catch (const ServiceError&) {
        return std::nullopt;
    }
    // Only a full id names a commit's entry; anything else could point at another entry.
    if (!model::is_full_commit_id(commit)) return std::nullopt;
    const std::optional<cache::CacheEntry> entry =
        cache::ContentCache(*options.content_cache_root).lookup(cache::CacheIdentity::Git{commit});
    if (!entry) return std::nullopt;
    return std::pair{entry->path, std::move(commit)};
}

LiveListing fetch_git_listing(const GitSource& git, const std::vector<std::string>& keys,
                              const ListingFetchOptions& options) {
    // A hit already comes with its commit id, so neither a clone nor a call to head_commit is
    // needed.
    if (const auto cached = cached_git_tree(git, options)) return git_tree_listing(git, keys, cached->first, cached->second);
    const storage::GitStorage storage(options.git);
    // The checkout stays in scope until git_tree_listing returns, because the listing is read from
    // files beneath its path.
    const storage::TempCheckout clone = [&] {
        try {
            return storage.clone_to_temp(git.url, git.branch, git.tag);
        } catch (const ServiceError& failure) {
            throw sources_error(SourcesFailure::Git,
                                     std::string("Failed to read marketplace.json: ") + failure.what());
        }
    }();
    // The commit id is preferred, so that download links keep pointing at the tree that was read.
    // If it is unknown, the branch, the tag or "HEAD" takes its place, in that order.
    const std::string ref = head_commit(options.git, clone.path()).value_or(git.branch ? *git.branch
                                                                            : git.tag  ? *git.tag
                                                                                       : "HEAD");
    return git_tree_listing(git, keys, clone.path(), ref);
}

LiveListing fetch_zip_listing(const ZipUrlSource& zip, const std::vector<std::string>& keys,
                              const ListingFetchOptions& options) {
    // Refused before a request is sent.
    if (std::optional<std::string> refusal = model::zip_url_refusal(zip.base_url, model::kZipRepositoryAdvice)) {
        throw sources_error(SourcesFailure::ZipUrl, *refusal);
    }
    try {
        // keys[0] and keys[1] are the two addresses built by listing_cache_keys, so this function
        // needs exactly that pair in that order. "HEAD" stands in for the ref, since a ZIP source
        // has none to pass on.
        MarketplaceJson listing = fetch_marketplace_json(keys[0], zip.base_url, "HEAD", options);
        logging::debug(kLogTarget, "Loaded marketplace.json from Claude Code standard location: {}",
                       storage::redact_url_credentials(keys[0]));
        return {std::move(listing), keys[0]};
    } catch (const ServiceError& first) {
        // Only errors of kind Source lead on to the second location. Another kind ends the fetch,
        // since it does not show that the catalogue is missing here.
        if (first.kind() != ServiceError::Kind::Source) throw;
        logging::debug(kLogTarget, "Claude Code location failed ({}), trying root location: {}", first.what(),
                       storage::redact_url_credentials(keys[1]));
        try {
            MarketplaceJson listing = fetch_marketplace_json(keys[1], zip.base_url, "HEAD", options);
            logging::debug(kLogTarget, "Loaded marketplace.json from root location: {}",
                           storage::redact_url_credentials(keys[1]));
            return {std::move(listing), keys[1]};
        } catch (const ServiceError& second) {
            if (second.kind() != ServiceError::Kind::Source) throw;
            // Both reasons are reported, because either location may be the one the user meant to
            // provide.
            throw sources_error(SourcesFailure::Network,
                                     std::string("Failed to fetch marketplace.json from both locations. Claude Code "
                                                 "location (.claude-plugin/marketplace.json): ") +
                                         first.what() + ". Root location (marketplace.json): " + second.what());
        }
    }
}

// Only id, name, description and version go into the index. Author and download address are
// dropped, so a listing read back from it has neither.
SourceIndex index_of(const MarketplaceJson& listing) {
    std::vector<ListedSkillVersion> records;
    for (const MarketplaceSkill& skill : listing.skills) {
        records.push_back({skill.id, skill.name, skill.description, skill.version});
    }
    return group_listed_versions(records);
}

// The index is an extra: without an index root nothing is saved, and a failed save is only logged,
// so the listing just fetched still reaches the caller.
void refresh_index(const SourcesManager& manager, const std::string& name, const MarketplaceJson& listing) {
    if (!manager.index_root()) return;
    try {
        SourceIndex::save(*manager.index_root(), name, index_of(listing));
    } catch (const std::exception& failure) {
        logging::warn(kLogTarget, "failed to refresh the on-disk index for source '{}': {}", name, failure.what());
    }
}

}  // namespace

// Trailing slashes of the base are dropped first, so "host/base//" and "marketplace.json" join as
// "host/base/marketplace.json".
std::string marketplace_url(std::string_view base_url, std::string_view relative_path) {
    while (base_url.ends_with('/')) base_url.remove_suffix(1);
    return std::string(base_url) + "/" + std::string(relative_path);
}

// For a ZIP source the keys are also the addresses that fetch_zip_listing requests, so changing
// their form changes what is fetched. A Git key only identifies the entry: "git+", the repository
// address, "#" and the ref label, such as "branch:main". A local source has no keys.
std::vector<std::string> listing_cache_keys(const SourceConfig& source) {
    return std::visit(foundation::containers::Overloaded{
                          [](const GitSource& git) { return std::vector<std::string>{"git+" + git.url + "#" + git_ref_label(git)}; },
                          [](const ZipUrlSource& zip) {
                              return std::vector<std::string>{marketplace_url(zip.base_url, kPluginCataloguePath),
                                                              marketplace_url(zip.base_url, kRootCataloguePath)};
                          },
                          [](const LocalSource&) { return std::vector<std::string>{}; },
                      },
                      source);
}

// Fetches one catalogue over HTTP within the time and size limits of the options. No clone is
// passed on to the parser, so the skills are described from the catalogue's text alone.
MarketplaceJson fetch_marketplace_json(const std::string& url, std::string_view repository_url, std::string_view ref,
                                       const ListingFetchOptions& options) {
    foundation::http::ClientOptions client_options;
    client_options.connect_timeout = options.connect_timeout;
    client_options.total_timeout = options.total_timeout;
    client_options.max_body_bytes = options.max_catalogue_bytes;
    client_options.ca_file = options.ca_file;
    const foundation::http::Client client(client_options);
    foundation::http::Response response;
    try {
        response = client.send(foundation::http::Request{.url = url});
    } catch (const foundation::http::HttpError& failure) {
        throw sources_error(SourcesFailure::Network,
                                 std::string("Failed to fetch marketplace.json: ") + failure.what());
    }
    // send can succeed and still bring back an error status. Without this test the body of an
    // error page would be parsed as a catalogue.
    if (!response.ok()) {
        throw sources_error(SourcesFailure::Network,
                                 "Failed to fetch marketplace.json: HTTP " + foundation::http::status_text(response.status));
    }
    return parse_marketplace_listing(response.body, repository_url, ref, std::nullopt);
}

void cache_listing(const SourcesManager& manager, const std::string& key, const MarketplaceJson& listing) {
    // The entry is built before the lock is taken, which keeps the exclusive section to one
    // assignment. Entries are const and are replaced whole, so a reader cannot see one half
    // updated.
    auto entry = std::make_shared<const CachedListing>(
        CachedListing{.listing = listing, .ttl = manager.listing_ttl(), .stored_at = time::utc_now()});
    std::unique_lock lock(manager.listing_cache()->mutex);
    manager.listing_cache()->entries[key] = std::move(entry);
}

// Rebuilds a listing from the saved index, with one skill per version: an entry with versions
// 1.0.0 and 1.1.0 gives two. A missing index root, an index that cannot be read and an empty one
// all give no result, so callers need not tell them apart.
std::optional<std::pair<MarketplaceJson, time::UtcTime>> listing_from_index(const SourcesManager& manager,
                                                                      std::string_view name) {
    if (!manager.index_root()) return std::nullopt;
    std::optional<SourceIndex> index;
    try {
        index = SourceIndex::deserialize(*manager.index_root(), name);
    } catch (const ServiceError&) {
        return std::nullopt;
    }
    if (!index || index->entries.empty()) return std::nullopt;
    MarketplaceJson listing;
    for (const SourceIndexEntry& entry : index->entries) {
        for (const std::string& version : entry.versions) {
            listing.skills.push_back(MarketplaceSkill{
                .id = entry.skill, .name = entry.name, .description = entry.description, .version = version});
        }
    }
    return std::pair{std::move(listing), index->fetched_at};
}

// Tries memory first, then the on-disk index, then the network. An index with entries therefore
// prevents a live fetch even when it is old, which is why the warning gives its date and the
// refresh command. A live result is stored in both caches.
MarketplaceJson load_marketplace_listing(const SourcesManager& manager, const std::string& name,
                                         const SourceConfig& source, const ListingFetchOptions& options) {
    admit(name, source);
    const std::vector<std::string> keys = listing_cache_keys(source);
    if (std::optional<MarketplaceJson> listing = cached(manager, keys)) return std::move(*listing);
    if (auto indexed = listing_from_index(manager, name)) {
        logging::warn(kLogTarget,
                      "using the on-disk index for source '{}' (recorded {}) instead of a live marketplace fetch; run "
                      "`plumewise repo refresh {}` for the latest listing",
                      name, log_time(indexed->second), name);
        // Stored under the first key, which is also the first one looked up. Until the entry
        // expires, later calls are answered from memory and the warning is not repeated.
        cache_listing(manager, keys.front(), indexed->first);
        return std::move(indexed->first);
    }
    LiveListing live;
    try {
        live = std::holds_alternative<GitSource>(source)
                   ? fetch_git_listing(std::get<GitSource>(source), keys, options)
                   : fetch_zip_listing(std::get<ZipUrlSource>(source), keys, options);
    } catch (const ServiceError& failure) {
        // Only source failures may be replaced by the index; other kinds are passed on.
        if (failure.kind() != ServiceError::Kind::Source) throw;
        // The lookup before the fetch found nothing, so this one helps only if an index was saved
        // in the meantime.
        auto indexed = listing_from_index(manager, name);
        // Throws the fetch error again. A failure inside the index lookup has already been handled
        // there, so it cannot take that error's place.
        if (!indexed) throw;
        logging::warn(kLogTarget,
                      "could not fetch a live marketplace listing for source '{}' ({}); using the on-disk index "
                      "recorded {} instead",
                      name, failure.what(), log_time(indexed->second));
        cache_listing(manager, keys.front(), indexed->first);
        return std::move(indexed->first);
    }
    // Memory is filled before the index is saved, under the key of the location that answered. For
    // a ZIP source that may be the root address, which later lookups try second.
    cache_listing(manager, live.cache_key, live.listing);
    refresh_index(manager, name, live.listing);
    return std::move(live.listing);
}

// Looks the source up by name and loads its listing; an unknown name is reported as SourceNotFound
// before a cache is consulted.
MarketplaceJson marketplace_for_source(const SourcesManager& manager, const std::string& name,
                                       const ListingFetchOptions& options) {
    const std::optional<SourceDefinition> source = sources_map_lookup(manager, name);
    if (!source) throw sources_error(SourcesFailure::SourceNotFound, name);
    return load_marketplace_listing(manager, name, source->source, options);
}

}  // namespace plumewise::core::sources
