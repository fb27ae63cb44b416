/*
 * Cleans a small content cache on disk and checks which folders go, which stay and how many bytes
 * are counted. The fixture lays out entries of several kinds next to index, tmp and tag files that
 * belong to the cache but are not entries. A clean first looks at the names in the root and
 * refuses the whole job if one is unknown, and after that it removes entry folders of the chosen
 * kinds. The tests compare tree snapshots or link targets to show that nothing else was touched.
 */
#include "plumewise/core/cache/cache_clean.hpp"

#include <gtest/gtest.h>

#include "../model/service_error_text.hpp"
#include "plumewise/core/cache/content_cache.hpp"
#include "plumewise/testing/scratch_dir.hpp"
#include "plumewise/testing/tree_snapshot.hpp"

namespace plumewise::core::cache {
namespace {

namespace fs = std::filesystem;
using test::service_error_text;
using Kind = CacheIdentity::Kind;

class CacheCleanTest : public ::testing::Test {
protected:
    // The file sizes make up the totals checked later: 5 and 3 bytes under git, 4 under registry
    // and 2 under zip. The one-byte "shallow" file must not be counted.
    CacheCleanTest() {
        scratch_.write("cache/git/" + std::string(40, 'a') + "/SKILL.md", "12345");
        scratch_.write("cache/git/" + std::string(40, 'b') + "/docs/a.md", "123");
        scratch_.write("cache/registry/default/tool/1.0.0/SKILL.md", "1234");
        // Two levels only: not deep enough to be a registry entry.
        scratch_.write("cache/registry/default/shallow/SKILL.md", "1");
        scratch_.write("cache/zip/" + std::string(64, 'c') + "/SKILL.md", "12");
        scratch_.write("cache/CACHEDIR.TAG", "Signature: 8a477f597d28d172789f06886806bc55\n");
        scratch_.write("cache/index/default.json", "{}");
        scratch_.write("cache/tmp/partial/x", "x");
    }

    fs::path root() const { return scratch_.path() / "cache"; }

    testing::ScratchDir scratch_;
};

TEST_F(CacheCleanTest, RemovesEntryFoldersOfTheChosenKindsAndKeepsTheLayout) {
    const Kind registry[] = {Kind::Registry};
    const CacheCleanResult only_registry = clean_content_cache(root(), registry);
    EXPECT_EQ(only_registry.entries_removed, 1u);
    EXPECT_EQ(only_registry.bytes_reclaimed, 4u);
    // Just the version folder 1.0.0 is the entry, so the skill folder above it stays behind empty.
    EXPECT_TRUE(fs::exists(root() / "registry/default/tool"));
    EXPECT_TRUE(fs::exists(root() / "registry/default/shallow/SKILL.md"));
    EXPECT_TRUE(fs::exists(root() / "git" / std::string(40, 'a')));

    // The registry entry is already gone, so two git entries and one zip entry remain: 5 + 3 + 2 =
    // 10 bytes.
    const CacheCleanResult all = clean_content_cache(root(), kCacheKinds);
    EXPECT_EQ(all.entries_removed, 3u);
    EXPECT_EQ(all.bytes_reclaimed, 10u);
    const std::map<std::string, std::string> left = testing::tree_snapshot(root());
    // There is no "local" line: the fixture did not create that folder, and cleaning its kind does
    // not create it either.
    const std::map<std::string, std::string> expected = {
        {"CACHEDIR.TAG", "Signature: 8a477f597d28d172789f06886806bc55\n"},
        {"git", "<dir>"},
        {"index", "<dir>"},
        {"index/default.json", "{}"},
        {"registry", "<dir>"},
        {"registry/default", "<dir>"},
        {"registry/default/shallow", "<dir>"},
        {"registry/default/shallow/SKILL.md", "1"},
        {"registry/default/tool", "<dir>"},
        {"tmp", "<dir>"},
        {"tmp/partial", "<dir>"},
        {"tmp/partial/x", "x"},
        {"zip", "<dir>"},
    };
    EXPECT_EQ(left, expected);
}

TEST_F(CacheCleanTest, AnUnexpectedNameInTheRootRefusesBeforeDeletingAnything) {
    // One stray is a file and the other a folder, since an unknown name of either sort has to stop
    // the clean.
    for (const char* stray : {"notes.txt", "Documents"}) {
        SCOPED_TRACE(stray);
        const fs::path path = root() / stray;
        if (std::string(stray) == "Documents") {
            fs::create_directory(path);
        } else {
            scratch_.write(fs::path("cache") / stray, "mine");
        }
        const std::map<std::string, std::string> before = testing::tree_snapshot(root());

        EXPECT_EQ(service_error_text([&] { clean_content_cache(root(), kCacheKinds); }),
                  "Validation error: refusing to clean '" + root().string() +
                      "': it does not look like a plumewise cache root (found unexpected entry '" + stray +
                      "'). If this is really your cache directory, remove any unrelated files from it first; "
                      "otherwise check PLUMEWISE_CACHE_DIR");
        EXPECT_EQ(testing::tree_snapshot(root()), before);
        // Removed so that the next round meets a single unexpected entry, because the message
        // names just one.
        fs::remove_all(path);
    }
}

TEST_F(CacheCleanTest, EntriesReachedThroughLinksToOutsideAreKept) {
    // write returns the path of the file, so going up twice gives "elsewhere". Seen through the
    // "local" link, its "keep" folder then looks like an ordinary entry.
    const fs::path outside = scratch_.write("elsewhere/keep/SKILL.md", "precious").parent_path().parent_path();
    fs::remove_all(root() / "local");
    fs::create_directory_symlink(outside, root() / "local");
    // The second way out: here the kind folder is real and the entry itself is the link.
    fs::create_directory_symlink(outside / "keep", root() / "git" / "linked-entry");

    const CacheCleanResult result = clean_content_cache(root(), kCacheKinds);

    // The four real entries of the fixture: two git, one registry and one zip. Neither link adds
    // to the count.
    EXPECT_EQ(result.entries_removed, 4u);
    EXPECT_EQ(testing::read_file(outside / "keep/SKILL.md"), "precious");
    EXPECT_TRUE(fs::is_symlink(root() / "git" / "linked-entry"));
}

TEST_F(CacheCleanTest, AMissingRootRemovesNothing) {
    const CacheCleanResult result = clean_content_cache(scratch_.path() / "absent", kCacheKinds);
    EXPECT_EQ(result.entries_removed, 0u);
    EXPECT_EQ(result.bytes_reclaimed, 0u);
    EXPECT_FALSE(fs::exists(scratch_.path() / "absent"));
}

}  // namespace
}  // namespace plumewise::core::cache
