/*
 * Pins the bytes that go into the current and the legacy folder digest, and the folders that both
 * refuse. Tests rebuild the expected byte stream by hand from u64_be lengths, paths and contents,
 * hash it and compare, so a change of order or framing shows up. Failures are caught by failure_of
 * and compared as kind plus text. Two further entries are covered: one with a hook between
 * measuring and reading a file, and one that starts from a listing taken earlier.
 */
#include "plumewise/core/model/content_digest.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "digest_stream.hpp"
#include "model/content_digest_observer.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/model/folder_listing.hpp"
#include "plumewise/foundation/crypto/sha256.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::core::model {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;

// The digest computation's failure, as kind and display text.
template <typename Compute>
std::pair<ServiceError::Kind, std::string> failure_of(Compute&& compute) {
    // An exception that is not a ServiceError passes through and fails the test by itself. The
    // text is detail(), which comes without the kind's prefix.
    try {
        compute();
    } catch (const ServiceError& error) {
        return {error.kind(), error.detail()};
    }
    ADD_FAILURE() << "no failure";
    // Reached only when nothing was thrown. The failure is already recorded, and the empty pair
    // merely lets the caller go on.
    return {};
}

using test::u64_be;

TEST(ContentDigest, OneFileGivesTheKnownDigestOfItsStream) {
    ScratchDir dir;
    dir.write("abc", "abc");
    // The literal ties the digest to a fixed value, so a mistake shared by the stream below and
    // the code under test cannot go unnoticed.
    EXPECT_EQ(content_digest_v2(dir.path()),
              "sha256-tree-v2:67e602d4f999633483d5b35ed2e8b14c876aff53a7e1efb93efeb007029ab93a");
    // Each part is preceded by its length as 8 bytes, so neighbouring parts cannot run into each
    // other. The total is 8 + 27 for the domain text, 8 + 3 for the path and 8 + 3 for the
    // content, 57 bytes.
    const std::string stream = u64_be(27) + "plumewise content digest v2" + u64_be(3) + "abc" + u64_be(3) + "abc";
    EXPECT_EQ(stream.size(), 57u);
    EXPECT_EQ(content_digest_v2(dir.path()), "sha256-tree-v2:" + foundation::crypto::sha256_hex(stream));
}

TEST(ContentDigest, EmptyFoldersAddNothingAndNamesCount) {
    ScratchDir dir;
    // A folder without files still has a digest, that of the domain text alone.
    const std::string domain_only = "sha256-tree-v2:" + foundation::crypto::sha256_hex(u64_be(27) + "plumewise content digest v2");
    EXPECT_EQ(content_digest_v2(dir.path()), domain_only);
    fs::create_directories(dir.path() / "empty/deeper");
    EXPECT_EQ(content_digest_v2(dir.path()), domain_only);

    // The hidden file must change the digest: names starting with a dot are not left out.
    dir.write(".hidden/x", "x");
    const std::string before = content_digest_v2(dir.path());
    const std::string legacy_before = legacy_content_digest(dir.path());
    EXPECT_NE(before, domain_only);
    fs::create_directories(dir.path() / "another-empty");
    EXPECT_EQ(content_digest_v2(dir.path()), before);
    EXPECT_EQ(legacy_content_digest(dir.path()), legacy_before);
    // The new name has the same length and the content stays, so the path text alone has to change
    // both digests.
    fs::rename(dir.path() / ".hidden/x", dir.path() / ".hidden/y");
    EXPECT_NE(content_digest_v2(dir.path()), before);
    EXPECT_NE(legacy_content_digest(dir.path()), legacy_before);
}

TEST(ContentDigest, TheTwoFormsOrderFilesDifferently) {
    ScratchDir dir;
    dir.write("a.txt", "1");
    dir.write("a/b", "22");
    // The current form sorts whole relative paths ('.' < '/'); the legacy form walks folders.
    const std::string v2 = u64_be(27) + "plumewise content digest v2" + u64_be(5) + "a.txt" + u64_be(1) + "1" +
                           u64_be(3) + "a/b" + u64_be(2) + "22";
    // In the walk the folder name a sorts before a.txt, so a/b comes first here. The legacy stream
    // also has no domain text and no length before the contents, and its digest carries no prefix.
    const std::string legacy = u64_be(3) + "a/b" + "22" + u64_be(5) + "a.txt" + "1";
    EXPECT_EQ(content_digest_v2(dir.path()), "sha256-tree-v2:" + foundation::crypto::sha256_hex(v2));
    EXPECT_EQ(legacy_content_digest(dir.path()), foundation::crypto::sha256_hex(legacy));
}

TEST(ContentDigest, LegacyPathTextReplacesInvalidUtf8) {
    ScratchDir dir;
    const std::string name = std::string("bad") + '\xff' + "name";
    dir.write(name, "z");
    // The name has 8 bytes, but its one invalid byte becomes the 3 bytes of U+FFFD, so the length
    // in the stream is 3 + 3 + 4 = 10. It counts the replaced text, not the name on disk.
    EXPECT_EQ(legacy_content_digest(dir.path()), foundation::crypto::sha256_hex(u64_be(10) + "bad\xEF\xBF\xBDname" + "z"));
    // The current form refuses such a name, because a replaced byte would no longer identify the
    // file.
    EXPECT_EQ(failure_of([&] { content_digest_v2(dir.path()); }),
              std::make_pair(ServiceError::Kind::Validation,
                             "File name is not valid UTF-8, so it has no portable content digest: " +
                                 (dir.path() / name).string()));
}

TEST(ContentDigest, SymbolicLinksAnywhereAreRefusedByBothForms) {
    for (const bool link_to_folder : {false, true}) {
        ScratchDir dir;
        dir.write("inner/file", "x");
        const fs::path link = dir.path() / "inner/link";
        if (link_to_folder) {
            // This link points back to the folder that contains it. Following it would never end,
            // so it has to be refused before it is entered.
            fs::create_directory_symlink(dir.path() / "inner", link);
        } else {
            fs::create_symlink(dir.path() / "inner/file", link);
        }
        const auto expected = std::make_pair(ServiceError::Kind::Validation,
                                             "Symbolic links are not permitted in bundle members: " + link.string());
        EXPECT_EQ(failure_of([&] { content_digest_v2(dir.path()); }), expected) << link_to_folder;
        EXPECT_EQ(failure_of([&] { legacy_content_digest(dir.path()); }), expected) << link_to_folder;
    }
}

TEST(ContentDigest, RootGivenThroughALinkIsFollowed) {
    ScratchDir dir;
    dir.write("skill/abc", "abc");
    fs::create_directory_symlink(dir.path() / "skill", dir.path() / "via-link");
    // Only the root may be a link. Paths in the stream are relative to it, so the name it was
    // reached by leaves no trace in the digest.
    EXPECT_EQ(content_digest_v2(dir.path() / "via-link"), content_digest_v2(dir.path() / "skill"));
}

TEST(ContentDigest, RootThatIsNoFolderIsRefused) {
    ScratchDir dir;
    const fs::path file = dir.write("file", "x");
    // A regular file and a path that does not exist get the same text; the caller learns only that
    // no folder is there.
    for (const fs::path& root : {file, dir.path() / "missing"}) {
        const auto expected = std::make_pair(ServiceError::Kind::Validation, "Expected skill directory at " + root.string());
        EXPECT_EQ(failure_of([&] { content_digest_v2(root); }), expected);
        EXPECT_EQ(failure_of([&] { legacy_content_digest(root); }), expected);
    }
}

TEST(ContentDigest, FileThatChangesSizeWhileReadIsReported) {
    struct Case {
        const char* name;
        std::string change;  // the content written between the size reading and the reading
    };
    // The length goes into the stream before the content, so it cannot be corrected once reading
    // has begun. Growing to 10004 bytes or shrinking to 5 must both be noticed against the 10000
    // measured first.
    const std::string original(10000, 'o');  // more than one read buffer
    for (const Case& c : {Case{"grows", original + "more"}, Case{"shrinks", "short"}}) {
        ScratchDir dir;
        dir.write("a-first", "untouched");
        const fs::path target = dir.write("changing", original);
        const AfterSizeRead change = [&](const fs::path& path) {
            // The hook also sees a-first, which must stay as it is so that the error can name only
            // the changed file.
            if (path != target) return;
            // The stream is a temporary, so it is flushed and closed at the end of this statement
            // and the digest reads the new content.
            std::ofstream(path, std::ios::binary | std::ios::trunc) << c.change;
        };
        EXPECT_EQ(failure_of([&] { content_digest_v2_observed(dir.path(), change); }),
                  std::make_pair(ServiceError::Kind::Validation,
                                 target.string() + " changed while its content digest was computed; retry"))
            << c.name;
    }
}

TEST(ContentDigest, LargeFilesAreStreamed) {
    ScratchDir dir;
    // Three full blocks of 8192 bytes and 7 more, 24583 in all, so the last read fills only part
    // of a buffer.
    const std::string content(3 * 8192 + 7, 'q');
    dir.write("big", content);
    EXPECT_EQ(content_digest_v2(dir.path()),
              "sha256-tree-v2:" + foundation::crypto::sha256_hex(u64_be(27) + "plumewise content digest v2" + u64_be(3) + "big" +
                                             u64_be(content.size()) + content));
}

// A listing taken before, as the skill scan's, which enters no hidden or tool folder: the digest
// lists what it did not enter, reads every file when it is computed, and refuses what a listing of
// its own would refuse.
TEST(ContentDigest, FromAListingTakenBeforeItDigestsTheFolderAsItIsNow) {
    ScratchDir dir;
    for (const char* file : {"SKILL.md", "references/guide.md", ".cache/x", "node_modules/dep/y", ".env"}) {
        // Each file holds its own path as content, so no two files are alike.
        dir.write(file, file);
    }
    const auto scanned = [&] {
        // The predicate lets the listing enter references alone; .cache and node_modules are seen
        // but their contents are not listed.
        return list_folder_tree(dir.path().native(), [](std::string_view name) { return name == "references"; });
    };
    ListedFolder listing = scanned();
    EXPECT_EQ(content_digest_v2(dir.path(), listing), content_digest_v2(dir.path()));
    // The first file lies in a folder the listing entered, the other two in folders it did not.
    // The same old listing serves all three edits, so each new digest must come from the files on
    // disk.
    for (const char* file : {"references/guide.md", ".cache/x", "node_modules/dep/y"}) {
        const std::string before = content_digest_v2(dir.path(), listing);
        dir.write(file, "edited");
        EXPECT_NE(content_digest_v2(dir.path(), listing), before) << file;
        EXPECT_EQ(content_digest_v2(dir.path(), listing), content_digest_v2(dir.path())) << file;
    }

    // The link is created after the listing and inside a folder it never entered, so only the
    // digest's own look into that folder can find it.
    const fs::path link = dir.path() / "node_modules/dep/link";
    fs::create_symlink(dir.path() / "SKILL.md", link);
    EXPECT_EQ(failure_of([&] { content_digest_v2(dir.path(), listing); }),
              std::make_pair(ServiceError::Kind::Validation, "Symbolic links are not permitted in bundle members: " + link.string()));
    // Without this the next check could fail on the link and never reach the unreadable folder.
    fs::remove(link);

    // A folder the listing could not read fails the digest as an unreadable folder does.
    listing = scanned();
    // The failure is planted in the listing itself, as real permission bits would not stop a test
    // that runs as root. Entries without a listing below them are passed over.
    for (ListedEntry& entry : listing.entries) {
        if (entry.below) entry.below->failure = std::make_error_code(std::errc::permission_denied);
    }
    try {
        content_digest_v2(dir.path(), listing);
        ADD_FAILURE() << "an unreadable folder has no digest";
    } catch (const ServiceError& error) {
        // Stops the test here if the error carries no I/O cause, as the next line dereferences it.
        ASSERT_NE(error.io_error(), nullptr) << error.what();
        EXPECT_EQ(error.io_error()->message(), "Permission denied");
    }
}

}  // namespace
}  // namespace plumewise::core::model
