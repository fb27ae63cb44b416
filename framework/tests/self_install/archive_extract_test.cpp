/*
 * Checks that extract_archive takes one executable out of a .tar.gz or .zip into a staging folder
 * and gives each failure its kind and message. The tests write archives to a scratch folder, from
 * files on disk or entry by entry where an odd name, type or mode is wanted. They then call the
 * fixture's extract, which turns a thrown SelfInstallError into an Outcome. Several compare tree
 * snapshots to show that a refused archive left nothing behind.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "plumewise/framework/self_install/release_archive.hpp"
#include "plumewise/framework/self_install/self_install_error.hpp"
#include "plumewise/testing/release_archives.hpp"
#include "plumewise/testing/scratch_dir.hpp"
#include "plumewise/testing/tree_snapshot.hpp"

namespace plumewise::framework::self_install {
namespace {

namespace fs = std::filesystem;
using Entry = testing::ArchiveEntry;
using Type = testing::ArchiveEntry::Type;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

class ArchiveExtractTest : public ::testing::Test {
protected:
    // Makes both levels of the staging path, as extract expects the folder to be there.
    ArchiveExtractTest() { fs::create_directories(staging_); }

    // On success the kind is merely the enumerator with value zero, so read it only when the
    // message is not empty.
    struct Outcome {
        SelfInstallError::Kind kind{};
        std::string message;  ///< empty when it extracted
    };

    // Checks the returned path on each success, which leaves only content and mode to the tests.
    Outcome extract(const fs::path& archive, std::uint64_t max_bytes = kMaxExtractedBytes) const {
        try {
            const fs::path output = extract_archive(archive, "plumewise", staging_, max_bytes);
            EXPECT_EQ(output, staging_ / "plumewise");
            return {};
        } catch (const SelfInstallError& error) {
            return {error.kind(), error.what()};
        }
    }

    testing::ScratchDir dir_;
    // Built from dir_, so it must be declared after it: members are initialised in the order of
    // their declaration.
    fs::path staging_ = dir_.path() / "stage/inner";
};

TEST_F(ArchiveExtractTest, TakesTheBinaryOutOfATarballMadeByTar) {
    dir_.write("pack/plumewise-1.4.0/README", "read me");
    dir_.write("pack/plumewise-1.4.0/plumewise", "#!/bin/sh\n");
    // Differs on purpose from the 0755 expected below, which shows that the mode is set on
    // extraction and not copied.
    fs::permissions(dir_.path() / "pack/plumewise-1.4.0/plumewise", fs::perms(0700));
    for (const char* name : {"r.tar.gz", "r.TGZ"}) {
        SCOPED_TRACE(name);
        // Extraction refuses to write over an existing output, so the second round must first
        // clear away the file of the first.
        fs::remove_all(staging_ / "plumewise");
        testing::tar_czf(dir_.path() / name, dir_.path() / "pack", {"plumewise-1.4.0"});
        EXPECT_EQ(extract(dir_.path() / name).message, "");
        EXPECT_EQ(testing::read_file(staging_ / "plumewise"), "#!/bin/sh\n");
        EXPECT_EQ(fs::status(staging_ / "plumewise").permissions(), fs::perms(0755));
    }
}

// 07777 carries the setuid, setgid and sticky bits and write access for everyone; none of these
// may reach the extracted file.
TEST_F(ArchiveExtractTest, TakesNoModeBitsFromTheArchive) {
    testing::write_tar_gz(dir_.path() / "r.tar.gz", {{.name = "plumewise", .content = "bin", .mode = 07777}});
    EXPECT_EQ(extract(dir_.path() / "r.tar.gz").message, "");
    EXPECT_EQ(fs::status(staging_ / "plumewise").permissions(), fs::perms(0755));
}

// "dir/../../x" goes one folder down and two up, so it ends outside although it does not start
// with "..".
TEST_F(ArchiveExtractTest, AnUnsafeTarEntryAnywhereStopsItBeforeAnythingIsWritten) {
    for (const char* unsafe : {"../evil", "/etc/x", "dir/../../x"}) {
        SCOPED_TRACE(unsafe);
        const fs::path archive = dir_.path() / "r.tar.gz";
        // The binary comes first, so writing it as soon as it is found would be too early: the
        // names after it have to be checked before.
        testing::write_tar_gz(archive, {{.name = "plumewise", .content = "bin"}, {.name = unsafe, .content = "x"}});
        // Covers the whole scratch folder and not just staging, since "../evil" would land beside
        // the staging folder. It is taken after the archive is written, as the archive is part of
        // the tree.
        const auto before = testing::tree_snapshot(dir_.path());
        const Outcome outcome = extract(archive);
        EXPECT_EQ(outcome.kind, SelfInstallError::Kind::UnsafeEntry);
        EXPECT_EQ(outcome.message, archive.string() + " holds an unsafe entry path \"" + unsafe + "\"");
        EXPECT_EQ(testing::tree_snapshot(dir_.path()), before);
    }
}

// A link named plumewise does not count even when its target is in the same archive. The name must
// match by case and lie at most one folder deep, so these archives are sound but hold no binary.
TEST_F(ArchiveExtractTest, OnlyARegularFileOfTheRightNameIsTheBinary) {
    const struct {
        const char* what;
        std::vector<Entry> entries;
    } cases[] = {
        {"symbolic link",
         {{.name = "other", .content = "x"}, {.name = "plumewise", .content = "other", .type = Type::Symlink}}},
        {"hard link",
         {{.name = "other", .content = "x"}, {.name = "plumewise", .content = "other", .type = Type::Hardlink}}},
        {"folder", {{.name = "plumewise", .type = Type::Folder}}},
        {"too deep or other case", {{.name = "a/b/plumewise", .content = "x"}, {.name = "Plumewise", .content = "x"}}},
    };
    for (const auto& c : cases) {
        const fs::path archive = dir_.path() / "r.tar.gz";
        testing::write_tar_gz(archive, c.entries);
        const Outcome outcome = extract(archive);
        EXPECT_EQ(outcome.kind, SelfInstallError::Kind::MissingEntry) << c.what;
        EXPECT_EQ(outcome.message, archive.string() + " does not contain plumewise") << c.what;
        EXPECT_THAT(testing::tree_snapshot(staging_), IsEmpty()) << c.what;
    }
}

// The symbolic link dist/plumewise comes first and has a fitting name, yet it is passed over for
// the regular file after it. The setuid bit in 04755 is dropped, and the upper-case suffix is
// still taken for a zip.
TEST_F(ArchiveExtractTest, ReadsAZipInCentralDirectoryOrder) {
    const fs::path archive = dir_.path() / "r.ZIP";
    testing::write_zip(archive, {{.name = "dist/", .type = Type::Folder},
                                 {.name = "dist/plumewise", .content = "target", .type = Type::Symlink, .mode = 0777},
                                 {.name = "plumewise", .content = "zipped binary", .mode = 04755},
                                 {.name = "dist/plumewise-again", .content = "x"}});
    EXPECT_EQ(extract(archive).message, "");
    EXPECT_EQ(testing::read_file(staging_ / "plumewise"), "zipped binary");
    EXPECT_EQ(fs::status(staging_ / "plumewise").permissions(), fs::perms(0755));
}

// These are names that Windows reserves for devices or characters it forbids in file names. They
// are refused on every platform, and although the binary stands before them, it is not left in
// staging.
TEST_F(ArchiveExtractTest, AZipWithAnUnportableNameAfterTheBinaryIsRefused) {
    for (const char* name : {"dir/LPT1", "NUL", "a:b", "q?"}) {
        SCOPED_TRACE(name);
        const fs::path archive = dir_.path() / "r.zip";
        testing::write_zip(archive, {{.name = "plumewise", .content = "bin"}, {.name = name, .content = "x"}});
        const Outcome outcome = extract(archive);
        EXPECT_EQ(outcome.kind, SelfInstallError::Kind::UnsafeEntry);
        EXPECT_EQ(outcome.message, archive.string() + " holds an unsafe entry path \"" + name + "\"");
        EXPECT_THAT(testing::tree_snapshot(staging_), IsEmpty());
    }
}

TEST_F(ArchiveExtractTest, BrokenArchivesAreNamedAsSuch) {
    testing::write_tar_gz(dir_.path() / "whole.tar.gz", {{.name = "plumewise", .content = std::string(50'000, 'x')}});
    testing::write_zip(dir_.path() / "whole.zip", {{.name = "plumewise", .content = std::string(50'000, 'x')}});
    const std::string tarball = testing::read_file(dir_.path() / "whole.tar.gz");
    const std::string zip = testing::read_file(dir_.path() / "whole.zip");
    // Half a tarball breaks off inside the gzip stream. A zip ends with a record of at least 22
    // bytes that leads to its directory, so cutting 30 bytes takes that record away. An empty file
    // counts as corrupt, not as an archive without the binary.
    const struct {
        const char* name;
        std::string content;
    } cases[] = {
        {"cut.tar.gz", tarball.substr(0, tarball.size() / 2)},
        {"cut.zip", zip.substr(0, zip.size() - 30)},
        {"text.tar.gz", "not gzip at all"},
        {"empty.zip", ""},
    };
    for (const auto& c : cases) {
        const fs::path archive = dir_.write(c.name, c.content);
        const Outcome outcome = extract(archive);
        EXPECT_EQ(outcome.kind, SelfInstallError::Kind::Corrupt) << c.name;
        // Only the fixed start is compared; the reason after the colon is left open.
        EXPECT_THAT(outcome.message, StartsWith(archive.string() + " is not a valid archive: ")) << c.name;
    }
}

TEST_F(ArchiveExtractTest, ReportsWhatItCannotReadOrWrite) {
    testing::write_tar_gz(dir_.path() / "r.tar.gz", {{.name = "plumewise", .content = std::string(20'000, 'x')}});
    const fs::path xz = dir_.write("r.tar.xz", "x");
    EXPECT_EQ(extract(xz).kind, SelfInstallError::Kind::UnknownFormat);
    EXPECT_EQ(extract(xz).message, xz.string() + " is neither a .tar.gz nor a .zip archive");
    const fs::path absent = dir_.path() / "absent.zip";
    EXPECT_EQ(extract(absent).message, "cannot read " + absent.string() + ": No such file or directory");

    // A copy that passes the size cap stops there and leaves its part in the staging folder.
    const Outcome capped = extract(dir_.path() / "r.tar.gz", 10'000);
    EXPECT_EQ(capped.kind, SelfInstallError::Kind::Corrupt);
    EXPECT_THAT(capped.message, HasSubstr("the executable unpacks to more than 10000 bytes"));
    // This leftover is why the file has to be removed before a link can be planted in its place.
    EXPECT_TRUE(fs::exists(staging_ / "plumewise"));

    // The output is always a new file: a leftover (or a planted link) is never written through.
    fs::remove(staging_ / "plumewise");
    // The link's target does not exist, so opening the output in the usual way would follow the
    // link and create it. The last check shows that this did not happen.
    fs::create_symlink(dir_.path() / "target", staging_ / "plumewise");
    const Outcome planted = extract(dir_.path() / "r.tar.gz");
    EXPECT_EQ(planted.kind, SelfInstallError::Kind::ArchiveRead);
    EXPECT_EQ(planted.message, "cannot read " + (staging_ / "plumewise").string() + ": File exists");
    EXPECT_FALSE(fs::exists(dir_.path() / "target"));
}

}  // namespace
}  // namespace plumewise::framework::self_install
