/*
 * Turns cache identities into relative folder paths and checks both the paths and the errors for
 * fields that cannot be used as folder names. An identity can be built from any strings; the
 * checks run when its relative path is asked for. The debug form and the kind's folder name do not
 * depend on those checks.
 */
#include "plumewise/core/cache/cache_identity.hpp"

#include <gtest/gtest.h>

#include "../model/service_error_text.hpp"
#include "plumewise/foundation/crypto/sha256.hpp"

namespace plumewise::core::cache {
namespace {

using test::service_error_text;
using Git = CacheIdentity::Git;
using Registry = CacheIdentity::Registry;
using Local = CacheIdentity::Local;
using ZipUrl = CacheIdentity::ZipUrl;

// Forty hexadecimal digits, the length of a full commit id; shorter ones are refused below.
const std::string kCommit = "0123456789abcdef0123456789abcdef01234567";

// Gives the path, or the error text if relative_path threw and path stayed empty. One string
// comparison thus covers success and failure, and an unexpected error shows its message in the
// test output.
std::string relative_path_or_error(const CacheIdentity& identity) {
    std::string path;
    const std::string error = service_error_text([&] { path = identity.relative_path().string(); });
    return path.empty() ? error : path;
}

TEST(CacheIdentity, MapsEachKindBelowItsFolder) {
    // The hash covers the whole "acme/tool" with its slash. A scoped skill therefore takes up one
    // folder level, just like an unscoped one.
    const std::string scoped = "scoped-" + foundation::crypto::sha256_hex("acme/tool");
    const std::pair<CacheIdentity, std::string> cases[] = {
        {Git{kCommit}, "git/" + kCommit},
        {Local{"feed"}, "local/feed"},
        {ZipUrl{"beef"}, "zip/beef"},
        {Registry{"default", "tool", "1.0.0"}, "registry/default/tool/1.0.0"},
        {Registry{"default", "acme/tool", "1.0.0-beta.1"}, "registry/default/" + scoped + "/1.0.0-beta.1"},
    };
    for (const auto& [identity, expected] : cases) EXPECT_EQ(relative_path_or_error(identity), expected);
}

TEST(CacheIdentity, RefusesComponentsThatAreNotOneSafeName) {
    // Ends inside the opening quote, so each case adds the offending component and the rest of the
    // sentence.
    const std::string traversal = "Validation error: invalid cache identity component: Path traversal attempt "
                                  "detected: Path component '";
    // The general name checks come before those of the kind: "../x" is reported as a traversal,
    // not as a short commit id. A skill is split at its slash before its parts are checked, so
    // "../tool" is reported as '..' and "acme/" as an empty component.
    const std::pair<CacheIdentity, std::string> cases[] = {
        {Git{""}, "Validation error: cache identity component must not be empty"},
        {Git{"../x"}, traversal + "../x' contains directory traversal characters"},
        {Local{"a/b"}, traversal + "a/b' contains directory traversal characters"},
        {ZipUrl{"c:hash"}, "Validation error: invalid cache identity component: Invalid path component: Path "
                           "component 'c:hash' appears to be an absolute path"},
        {Registry{"default", "tool", ""}, "Validation error: cache identity component must not be empty"},
        {Registry{"default", "tool", ".."}, traversal + "..' contains directory traversal characters"},
        {Registry{"re\\po", "tool", "1.0.0"}, traversal + "re\\po' contains directory traversal characters"},
        {Registry{"default", "a/b/c", "1.0.0"}, "Validation error: registry skill must be 'name' or 'scope/name'"},
        {Registry{"default", "acme/", "1.0.0"}, "Validation error: cache identity component must not be empty"},
        {Registry{"default", "../tool", "1.0.0"}, traversal + "..' contains directory traversal characters"},
        {Git{"."}, "Validation error: cache identity component must not be '.'"},
        {Registry{".", "tool", "1.0.0"}, "Validation error: cache identity component must not be '.'"},
        {Registry{"default", "tool", "."}, "Validation error: cache identity component must not be '.'"},
        {Git{"0123abcd"}, "Validation error: cache identity commit must be a full commit id: '0123abcd'"},
        {Git{"--upload-pack=x"}, "Validation error: cache identity commit must be a full commit id: '--upload-pack=x'"},
        {Local{"feed-me"}, "Validation error: cache identity hash must be hexadecimal: 'feed-me'"},
        {ZipUrl{"git"}, "Validation error: cache identity hash must be hexadecimal: 'git'"},
        // The first bad component decides, in path order.
        {Registry{"", "a/b/c", ".."}, "Validation error: cache identity component must not be empty"},
    };
    for (const auto& [identity, expected] : cases) {
        // The debug form labels a failing case, and it works for these refused identities because
        // it does not check their fields.
        EXPECT_EQ(relative_path_or_error(identity), expected) << debug_string(identity);
    }
}

TEST(CacheIdentity, DebugFormNamesTheKindAndQuotesEachField) {
    // "abc" would be refused as a commit id by relative_path, yet it is printed as it stands.
    EXPECT_EQ(debug_string(Git{"abc"}), R"(Git { sha: "abc" })");
    EXPECT_EQ(debug_string(Registry{"r", "acme/tool", "1.0.0"}),
              R"(Registry { source: "r", skill: "acme/tool", version: "1.0.0" })");
    // A quote inside a field is escaped with a backslash, so the end of the field stays clear.
    EXPECT_EQ(debug_string(Local{"h\"1"}), R"(Local { tree_hash: "h\"1" })");
    EXPECT_EQ(debug_string(ZipUrl{"h2"}), R"(ZipUrl { content_hash: "h2" })");
}

TEST(CacheIdentity, KindsNumberTheirFolders) {
    EXPECT_EQ(cache_kind_dir_name(CacheIdentity::Kind::Git), "git");
    EXPECT_EQ(cache_kind_dir_name(CacheIdentity::Kind::Registry), "registry");
    EXPECT_EQ(cache_kind_dir_name(CacheIdentity::Kind::Local), "local");
    EXPECT_EQ(cache_kind_dir_name(CacheIdentity::Kind::ZipUrl), "zip");
    // Fixes the number of one kind, so reordering the kinds in a way that moves Registry from
    // second place fails here. The empty Registry is fine, since kind() does not look at the
    // fields.
    EXPECT_EQ(static_cast<int>(CacheIdentity(Registry{}).kind()), 1);
}

}  // namespace
}  // namespace plumewise::core::cache
