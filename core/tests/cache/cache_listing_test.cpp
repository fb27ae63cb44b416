/*
 * Tests how cache entries are counted, sized, listed and removed. The fixture publishes five
 * entries through put_directory, and the tests then read the resulting tree or plant stray files
 * and links in it. A link inside the cache must neither be counted as an entry nor lead sizing or
 * removal to files outside.
 */
#include <gtest/gtest.h>

#include "../model/service_error_text.hpp"
#include "plumewise/core/cache/content_cache.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::core::cache {
namespace {

namespace fs = std::filesystem;
using test::service_error_text;
using Kind = CacheIdentity::Kind;

// The two names differ in their letter alone, and `c` sorts before `d`, the order in which the
// listing is expected.
const std::string kFirst(40, 'c');
const std::string kSecond(40, 'd');

class CacheListingTest : public ::testing::Test {
protected:
    CacheListingTest() : cache_(scratch_.path() / "cache") {
        publish(CacheIdentity::Git{kFirst}, {{"SKILL.md", "12345"}, {"docs/a.md", "123"}});
        publish(CacheIdentity::Git{kSecond}, {{"SKILL.md", "1"}});
        publish(CacheIdentity::Registry{"default", "tool", "1.0.0"}, {{"SKILL.md", "1234"}});
        publish(CacheIdentity::Registry{"default", "tool", "1.1.0"}, {{"SKILL.md", "12"}});
        publish(CacheIdentity::Registry{"other", "acme/tool", "2.0.0"}, {{"SKILL.md", "1"}});
    }

    // One source folder serves all entries and is emptied first; otherwise `docs/a.md` of the
    // first entry would end up in the later ones and change their byte counts. Reuse works because
    // put_directory copies the files.
    void publish(const CacheIdentity& identity, const std::map<std::string, std::string>& files) {
        const fs::path source = scratch_.path() / "source";
        fs::remove_all(source);
        fs::create_directories(source);
        for (const auto& [name, content] : files) scratch_.write(fs::path("source") / name, content);
        cache_.put_directory(identity, source);
    }

    fs::path root() const { return cache_.root(); }

    // Has to be declared before cache_: members are initialized in declaration order, and cache_
    // takes its root from this folder.
    testing::ScratchDir scratch_;
    ContentCache cache_;
};

TEST_F(CacheListingTest, SummarizesEachKindByEntryAndBytes) {
    struct Case {
        Kind kind;
        std::uint64_t entries;
        std::uint64_t bytes;
    };
    // Git holds 5 + 3 bytes in the first entry and 1 in the second, so 9; the registry holds 4 + 2
    // + 1 = 7. Nothing was published for the other two kinds, and that gives zeros, not an error.
    const Case cases[] = {{Kind::Git, 2, 9}, {Kind::Registry, 3, 7}, {Kind::Local, 0, 0}, {Kind::ZipUrl, 0, 0}};
    for (const Case& c : cases) {
        const ContentSourceStats stats = cache_.summarize(c.kind);
        EXPECT_EQ(stats.entry_count, c.entries) << cache_kind_dir_name(c.kind);
        EXPECT_EQ(stats.total_bytes, c.bytes) << cache_kind_dir_name(c.kind);
    }
}

TEST_F(CacheListingTest, ListsEntryFoldersAtTheirDepthPassingOverFilesAndLinks) {
    scratch_.write("cache/git/stray-file", "x");
    // Both links point at real folders, one at entry depth and one above it. Following them would
    // list the same entries twice.
    fs::create_directory_symlink(root() / "git" / kFirst, root() / "git" / "alias");
    fs::create_directory_symlink(root() / "registry" / "default", root() / "registry" / "linked");

    EXPECT_EQ(ContentCache::list_entries(root() / "git", 1),
              (std::vector<fs::path>{root() / "git" / kFirst, root() / "git" / kSecond}));
    // Registry entries lie three levels down: registry, skill, version.
    const std::vector<fs::path> registry = ContentCache::list_entries(root() / "registry", 3);
    ASSERT_EQ(registry.size(), 3u);
    EXPECT_EQ(registry[0], root() / "registry" / "default" / "tool" / "1.0.0");
    EXPECT_EQ(registry[1], root() / "registry" / "default" / "tool" / "1.1.0");
    // The scoped name `acme/tool` has to fit into a single folder level, or the version folder
    // would lie deeper than 3. The test leaves open how that level is spelled.
    EXPECT_EQ(registry[2].parent_path().parent_path(), root() / "registry" / "other");
    // A missing kind folder is an error here, whereas summarize reports zeros for it.
    EXPECT_EQ(service_error_text([&] { ContentCache::list_entries(root() / "zip", 1); }),
              "IO error: " + std::make_error_code(std::errc::no_such_file_or_directory).message());
}

TEST_F(CacheListingTest, SizesAndRemovalNeverFollowLinks) {
    const fs::path outside = scratch_.write("outside/big", std::string(1000, 'x')).parent_path();
    const fs::path entry = root() / "git" / kFirst;
    fs::create_directory_symlink(outside, entry / "docs" / "outside");
    fs::create_symlink(outside / "big", entry / "big-file");

    // Just the entry's own 5 + 3 bytes count. Following either link would add 1000.
    EXPECT_EQ(dir_size_recursive(entry), 8u);
    remove_cache_dir_recursive(entry);
    // symlink_status does not follow links, so even a dangling link left at this path would be
    // noticed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(entry)));
    EXPECT_EQ(testing::read_file(outside / "big").size(), 1000u);
    EXPECT_EQ(cache_.summarize(Kind::Git).entry_count, 1u);

    const std::string missing = "IO error: " + std::make_error_code(std::errc::no_such_file_or_directory).message();
    EXPECT_EQ(service_error_text([&] { dir_size_recursive(entry); }), missing);
    EXPECT_EQ(service_error_text([&] { remove_cache_dir_recursive(entry); }), missing);
}

}  // namespace
}  // namespace plumewise::core::cache
