#pragma once

// The sources of one `sources.toml`: named places that publish skills (a git repository or a
// ZIP-URL base with a marketplace catalogue, or a local folder), with the listing cache and the
// optional on-disk index root that the listings use.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <variant>

namespace plumewise::core::sources {

struct PatSourceAuth {
    std::string env_var;
    friend bool operator==(const PatSourceAuth&, const PatSourceAuth&) = default;
};
struct SshKeySourceAuth {
    std::filesystem::path path;
    friend bool operator==(const SshKeySourceAuth&, const SshKeySourceAuth&) = default;
};
struct BasicSourceAuth {
    std::string username;
    std::string password_env;
    friend bool operator==(const BasicSourceAuth&, const BasicSourceAuth&) = default;
};
/// Carried with its source; nothing here reads its values.
using SourceAuth = std::variant<PatSourceAuth, SshKeySourceAuth, BasicSourceAuth>;

struct GitSource {
    std::string url;
    std::optional<std::string> branch;
    std::optional<std::string> tag;
    std::optional<SourceAuth> auth;
    friend bool operator==(const GitSource&, const GitSource&) = default;
};
struct ZipUrlSource {
    std::string base_url;
    std::optional<SourceAuth> auth;
    friend bool operator==(const ZipUrlSource&, const ZipUrlSource&) = default;
};
struct LocalSource {
    std::filesystem::path path;
    friend bool operator==(const LocalSource&, const LocalSource&) = default;
};
/// The `source` table, tagged by its `type`: "git", "zip-url" or "local".
using SourceConfig = std::variant<GitSource, ZipUrlSource, LocalSource>;

struct SourceDefinition {
    std::string name;
    SourceConfig source;
    std::uint32_t priority = 0;  ///< ascending order of loading and listing
    friend bool operator==(const SourceDefinition&, const SourceDefinition&) = default;
};

/// One source's marketplace listing as the listing keeps it in memory.
struct CachedListing;

/// The in-memory listings by cache key, shared by every task that lists.
struct ListingCache {
    std::shared_mutex mutex;
    std::map<std::string, std::shared_ptr<const CachedListing>> entries;
};

class SourcesManager {
public:
    /// No sources, no index root, an empty listing cache, a time to live of 300 seconds. Reads nothing.
    explicit SourcesManager(std::filesystem::path config_path);

    const std::filesystem::path& config_path() const { return config_path_; }

    const std::optional<std::filesystem::path>& index_root() const { return index_root_; }
    void set_index_root(std::filesystem::path root) { index_root_ = std::move(root); }

    const std::unordered_map<std::string, SourceDefinition>& sources() const { return sources_; }
    /// Replaces every source at once (the loader's last step).
    void replace_sources(std::unordered_map<std::string, SourceDefinition> sources) { sources_ = std::move(sources); }

    /// Adds a source; the file is not written. Throws the sources error SourceAlreadyExists, the map
    /// unchanged, when the name is taken.
    void add_source(std::string name, SourceConfig source, std::uint32_t priority);

    const std::shared_ptr<ListingCache>& listing_cache() const { return listing_cache_; }
    std::chrono::seconds listing_ttl() const { return listing_ttl_; }
    /// Empties the listing cache, holding its write lock only for that.
    void clear_listing_cache();

private:
    std::filesystem::path config_path_;
    std::optional<std::filesystem::path> index_root_;
    std::unordered_map<std::string, SourceDefinition> sources_;
    std::shared_ptr<ListingCache> listing_cache_ = std::make_shared<ListingCache>();
    std::chrono::seconds listing_ttl_{300};
};

/// Loads the manager's `sources.toml` into it: a missing file is created holding an empty
/// `sources` array. Definitions are taken in ascending priority (file order among equals) and a
/// repeated name keeps the last one taken. Throws a sources error (Io, Parse, Serialize,
/// ConfigNotFound); the previous sources stay then.
void load_sources_toml(SourcesManager& manager);

/// The source of that name, if any.
std::optional<SourceDefinition> sources_map_lookup(const SourcesManager& manager, const std::string& name);

}  // namespace plumewise::core::sources
