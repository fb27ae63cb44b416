/*
 * Turns a cache identity into the relative folder of its entry, and into a debug text. Both go
 * through std::visit, with one visitor struct for paths and one for text, so a new kind of
 * identity needs an overload in each before the code compiles. The path visitor starts at the
 * kind's folder and appends checked parts; a refused part throws, so no partial path is returned.
 */
#include "plumewise/core/cache/cache_identity.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/model/origin.hpp"
#include "plumewise/core/model/path_safety.hpp"
#include "plumewise/foundation/crypto/sha256.hpp"
#include "plumewise/foundation/text/debug_text.hpp"

namespace plumewise::core::cache {

namespace fs = std::filesystem;

namespace {

fs::path component(std::string_view text) { return fs::path(std::string(model::validate_cache_identity_component(text))); }

// Entries named by a hash take only hexadecimal digits, so that no text names another entry.
fs::path hash_component(std::string_view text) {
    fs::path path = component(text);
    // The lambda takes unsigned char because isxdigit is undefined for negative values, which a
    // plain char may hold. Digits of either case pass and are kept as written.
    if (!std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c) != 0; })) {
        throw ServiceError::validation("cache identity hash must be hexadecimal: '" + std::string(text) + "'");
    }
    return path;
}

// Abbreviated ids are refused: with them, one commit could be stored under several folder names.
fs::path commit_component(std::string_view text) {
    fs::path path = component(text);
    if (!model::is_full_commit_id(text)) {
        throw ServiceError::validation("cache identity commit must be a full commit id: '" + std::string(text) + "'");
    }
    return path;
}

// A scoped id would need two folder levels; one hashed folder keeps every registry entry at the
// same depth, which the cache listing relies on.
fs::path registry_skill_dir(const std::string& skill) {
    // For 'acme/tool' the slash is at 4 and the second search, from 5, finds none, so the id is
    // accepted as scoped. For 'a/b/c' the slashes are at 1 and 3, and the id is refused.
    const std::size_t slash = skill.find('/');
    if (slash == std::string::npos) return component(skill);
    if (skill.find('/', slash + 1) != std::string::npos) {
        throw ServiceError::validation("registry skill must be 'name' or 'scope/name'");
    }
    // Both results are dropped: the calls are there to throw on a bad half, which the hash below
    // would hide, since a digest makes a plain folder name whatever went into it.
    component(std::string_view(skill).substr(0, slash));
    component(std::string_view(skill).substr(slash + 1));
    return "scoped-" + foundation::crypto::sha256_hex(skill);
}

fs::path kind_dir(CacheIdentity::Kind kind) { return fs::path(std::string(cache_kind_dir_name(kind))); }

struct RelativePath {
    using Kind = CacheIdentity::Kind;
    fs::path operator()(const CacheIdentity::Git& git) const { return kind_dir(Kind::Git) / commit_component(git.sha); }
    fs::path operator()(const CacheIdentity::Local& local) const {
        return kind_dir(Kind::Local) / hash_component(local.tree_hash);
    }
    fs::path operator()(const CacheIdentity::ZipUrl& zip) const {
        return kind_dir(Kind::ZipUrl) / hash_component(zip.content_hash);
    }
    // Gives three levels below the kind's folder (source, skill, version) where the other kinds
    // give one. Changing the number of levels also changes the depth at which entries must be
    // listed.
    fs::path operator()(const CacheIdentity::Registry& registry) const {
        fs::path path = kind_dir(Kind::Registry) / component(registry.source);
        path /= registry_skill_dir(registry.skill);
        return path / component(registry.version);
    }
};

struct DebugText {
    std::string operator()(const CacheIdentity::Git& git) const { return "Git { sha: " + foundation::text::debug_quoted(git.sha) + " }"; }
    std::string operator()(const CacheIdentity::Local& local) const {
        return "Local { tree_hash: " + foundation::text::debug_quoted(local.tree_hash) + " }";
    }
    std::string operator()(const CacheIdentity::ZipUrl& zip) const {
        return "ZipUrl { content_hash: " + foundation::text::debug_quoted(zip.content_hash) + " }";
    }
    std::string operator()(const CacheIdentity::Registry& registry) const {
        return "Registry { source: " + foundation::text::debug_quoted(registry.source) + ", skill: " + foundation::text::debug_quoted(registry.skill) +
               ", version: " + foundation::text::debug_quoted(registry.version) + " }";
    }
};

}  // namespace

fs::path CacheIdentity::relative_path() const { return std::visit(RelativePath{}, value_); }

std::string_view cache_kind_dir_name(CacheIdentity::Kind kind) {
    // Indexed by the enumerator's number without a bounds check, so the names must stand in the
    // order of the enum and cover all its values.
    static constexpr std::array<std::string_view, 4> kNames = {"git", "registry", "local", "zip"};
    return kNames[static_cast<std::size_t>(kind)];
}

std::string debug_string(const CacheIdentity& identity) { return std::visit(DebugText{}, identity.value()); }

}  // namespace plumewise::core::cache
