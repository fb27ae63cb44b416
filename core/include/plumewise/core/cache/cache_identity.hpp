#pragma once

// The name of one entry of the content cache. Entries are named by what they hold (a commit, the
// hash of an archive or a folder) or by an exact registry version, never by where they came from.

#include <array>
#include <filesystem>
#include <string>
#include <variant>

namespace plumewise::core::cache {

class CacheIdentity {
public:
    /// In this order also the kind numbers of the cache's summary helpers.
    enum class Kind { Git, Registry, Local, ZipUrl };

    /// A git commit by its full id.
    struct Git {
        std::string sha;
        friend bool operator==(const Git&, const Git&) = default;
    };
    /// One version of a registry package.
    struct Registry {
        std::string source;  ///< the repository name
        std::string skill;   ///< "name" or "scope/name"
        std::string version;
        friend bool operator==(const Registry&, const Registry&) = default;
    };
    /// A local folder by its fingerprint, or a local archive by the hash of its bytes.
    struct Local {
        std::string tree_hash;
        friend bool operator==(const Local&, const Local&) = default;
    };
    /// A downloaded archive by the hash of its bytes.
    struct ZipUrl {
        std::string content_hash;
        friend bool operator==(const ZipUrl&, const ZipUrl&) = default;
    };
    using Value = std::variant<Git, Registry, Local, ZipUrl>;

    CacheIdentity(Git git) : value_(std::move(git)) {}
    CacheIdentity(Registry registry) : value_(std::move(registry)) {}
    CacheIdentity(Local local) : value_(std::move(local)) {}
    CacheIdentity(ZipUrl zip) : value_(std::move(zip)) {}

    Kind kind() const { return static_cast<Kind>(value_.index()); }
    const Value& value() const { return value_; }

    /// The entry's folder below the cache root: git/SHA, local/HASH, zip/HASH or
    /// registry/SOURCE/SKILLDIR/VERSION, where a scoped skill's folder is "scoped-" and the hash of
    /// its id. Throws ServiceError Validation for a component that is not one safe path component,
    /// a SHA that is no full commit id, a HASH that is not hexadecimal and for a skill with more
    /// than one "/".
    std::filesystem::path relative_path() const;

    friend bool operator==(const CacheIdentity&, const CacheIdentity&) = default;

private:
    Value value_;
};

/// The folder of a kind below the cache root: "git", "registry", "local" or "zip".
std::string_view cache_kind_dir_name(CacheIdentity::Kind kind);

/// Every kind, in the fixed order in which the cache is summarised and cleaned.
inline constexpr std::array<CacheIdentity::Kind, 4> kCacheKinds = {
    CacheIdentity::Kind::Git, CacheIdentity::Kind::Registry, CacheIdentity::Kind::Local, CacheIdentity::Kind::ZipUrl};

/// `Git { sha: "..." }`, `Registry { source: "...", skill: "...", version: "..." }`,
/// `Local { tree_hash: "..." }`, `ZipUrl { content_hash: "..." }`.
std::string debug_string(const CacheIdentity& identity);

}  // namespace plumewise::core::cache
