#pragma once

// A git or zip-url source's marketplace listing: its `marketplace.json` catalogue turned into one
// record per skill version, kept in the manager's listing cache and backed by the source's
// on-disk index.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plumewise/core/sources/sources_manager.hpp"
#include "plumewise/core/storage/git_runner.hpp"
#include "plumewise/core/time/utc_time.hpp"

namespace plumewise::core::sources {

struct MarketplaceSkill {
    std::string id;
    std::string name;
    std::string description;
    std::string version;
    std::optional<std::string> author;
    std::optional<std::string> download_url;

    friend bool operator==(const MarketplaceSkill&, const MarketplaceSkill&) = default;
};

struct MarketplaceJson {
    std::string version = "1.0";
    std::vector<MarketplaceSkill> skills;  ///< catalogue order

    friend bool operator==(const MarketplaceJson&, const MarketplaceJson&) = default;
};

struct CachedListing {
    MarketplaceJson listing;
    std::chrono::seconds ttl{300};
    time::UtcTime stored_at;
};

/// How live listings are fetched. The defaults are the program's; tests shorten them.
struct ListingFetchOptions {
    std::chrono::milliseconds connect_timeout{30'000};
    std::chrono::milliseconds total_timeout{120'000};
    /// The largest catalogue body accepted.
    std::size_t max_catalogue_bytes = 8 * 1024 * 1024;
    std::optional<std::filesystem::path> ca_file;
    storage::GitSettings git;
    /// The content cache: where it holds a git catalogue's tree at the commit its ref names now,
    /// the catalogue is read there instead of from a clone.
    std::optional<std::filesystem::path> content_cache_root;
};

/// The two catalogue places below a zip-url base, in the order they are tried.
inline constexpr std::string_view kPluginCataloguePath = ".claude-plugin/marketplace.json";
inline constexpr std::string_view kRootCataloguePath = "marketplace.json";

/// The base URL without its trailing "/", then "/" and the relative path.
std::string marketplace_url(std::string_view base_url, std::string_view relative_path);

/// "git+{url}#branch:{b}" / "#tag:{t}" / "#HEAD" for a git source; the two catalogue URLs of a
/// zip-url source; nothing for a local one.
std::vector<std::string> listing_cache_keys(const SourceConfig& source);

/// Builds the listing from the catalogue text. With a clone folder every entry must be a skill
/// folder inside it and its SKILL.md names id, version, name and description; without one the
/// records come from the catalogue alone. Throws a sources error (Parse, Io); no partial listing.
MarketplaceJson parse_marketplace_listing(std::string_view catalogue, std::string_view repository_url,
                                          std::string_view ref, const std::optional<std::filesystem::path>& clone);

/// The download address of an entry: a GitHub tree URL for a GitHub repository, else the
/// repository URL without its user information joined with the normalised path; none for an
/// empty repository URL.
std::optional<std::string> marketplace_download_url(std::string_view repository_url, std::string_view ref,
                                                    std::string_view entry_path);

/// One GET of a catalogue URL (no credentials) and the parse of its body. Throws a sources error
/// (Network for transport, status and body failures; the parse errors).
MarketplaceJson fetch_marketplace_json(const std::string& url, std::string_view repository_url, std::string_view ref,
                                       const ListingFetchOptions& options = {});

/// Stores a copy of the listing under the key with the manager's time to live, stamped now.
void cache_listing(const SourcesManager& manager, const std::string& key, const MarketplaceJson& listing);

/// The listing the manager's on-disk index holds for the source, with the index's time; none
/// without an index root, when the index cannot be read or when it has no entries.
std::optional<std::pair<MarketplaceJson, time::UtcTime>> listing_from_index(const SourcesManager& manager,
                                                                      std::string_view name);

/// The source's listing: a fresh cached one, else the on-disk index, else a live fetch (which
/// refreshes cache and index), else on a failed fetch the on-disk index. Throws a sources error.
MarketplaceJson load_marketplace_listing(const SourcesManager& manager, const std::string& name,
                                         const SourceConfig& source, const ListingFetchOptions& options = {});

/// load_marketplace_listing for the manager's source of that name. Throws a sources error
/// SourceNotFound for an unknown name.
MarketplaceJson marketplace_for_source(const SourcesManager& manager, const std::string& name,
                                       const ListingFetchOptions& options = {});

}  // namespace plumewise::core::sources
