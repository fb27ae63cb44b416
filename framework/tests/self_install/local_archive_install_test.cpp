/*
 * Runs install_from_local_archive on a real tar archive with a real checksum file and, in one
 * test, real signatures. The constructor builds a valid release and an empty staging folder; a
 * test then changes one input and compares what install() returns, a version or an error text. The
 * signature (when a key is configured) and the digest are checked before anything is unpacked, and
 * only then is the extracted binary run for its version.
 */
#include <unistd.h>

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
using ::testing::IsEmpty;
using ::testing::StartsWith;

constexpr const char* kAsset = "plumewise-x86_64-unknown-linux-gnu.tar.gz";

// A release folder with an archive of a stand-in binary and its SHA256SUMS, and a staging folder.
class LocalArchiveInstallTest : public ::testing::Test {
protected:
    LocalArchiveInstallTest() {
        context_.app_name = "plumewise";
        const fs::path binary = dir_.write("pack/plumewise", testing::version_script("plumewise v1.4.0 (abc)"));
        // Set before packing, so that the archive entry carries the execute bit; the extracted
        // file has to run to report its version.
        fs::permissions(binary, fs::perms(0755));
        fs::create_directories(release_);
        // The archive must be finished before its checksum is written, because the digest covers
        // these exact bytes.
        testing::tar_czf(archive_, dir_.path() / "pack", {"plumewise"});
        testing::write_sha256sums(release_, {kAsset});
        staging_ = prepare_update_staging(dir_.path() / "bin", "plumewise");
    }

    // The installed version, or "SI0NN: <message>".
    std::string install(const SelfInstallSettings& settings) const {
        try {
            const ExtractedRelease release = install_from_local_archive(context_, settings, archive_, staging_);
            // Checked on every successful install, so the tests need not repeat where the
            // executable lands.
            EXPECT_EQ(release.executable, staging_ / "plumewise");
            return release.version.to_string();
        } catch (const SelfInstallError& error) {
            return std::string(error.code()) + ": " + error.what();
        }
    }

    testing::ScratchDir dir_;
    // release_ and archive_ are initialised from the members above them, so this declaration order
    // has to stay.
    fs::path release_ = dir_.path() / "release";
    fs::path archive_ = release_ / kAsset;
    fs::path staging_;
    SelfInstallContext context_;
};

TEST_F(LocalArchiveInstallTest, WithoutAKeyTheDigestDecidesAndASignatureIsNeverRead) {
    // Garbage could not pass any verification, so a successful install shows that the file was
    // left alone.
    dir_.write("release/SHA256SUMS.minisig", "garbage");
    EXPECT_EQ(install({}), "1.4.0");
    EXPECT_EQ(testing::read_file(staging_ / "plumewise"), testing::version_script("plumewise v1.4.0 (abc)"));
}

TEST_F(LocalArchiveInstallTest, WithAKeyOnlyASignedReleaseIsTaken) {
    const testing::MinisignKey key(dir_.path(), "release");
    const testing::MinisignKey other(dir_.path(), "other");
    // With this key set, the same SHA256SUMS is tried in three states: unsigned, signed by another
    // key, and signed by the matching key. Only the last one installs.
    const SelfInstallSettings settings{.public_key = key.public_key_file()};
    EXPECT_EQ(install(settings), "SI009: " + release_.string() +
                                     " has no SHA256SUMS.minisig, and this application only accepts signed releases");
    other.sign(release_ / "SHA256SUMS");
    EXPECT_EQ(install(settings), "SI009: SHA256SUMS.minisig does not verify against the application's public key: The "
                                 "signature was created with a different key than the one provided");
    // Unpacking would have left the binary here, so an empty tree shows that both refusals came
    // first.
    EXPECT_THAT(testing::tree_snapshot(staging_), IsEmpty());
    key.sign(release_ / "SHA256SUMS");
    EXPECT_EQ(install(settings), "1.4.0");
}

TEST_F(LocalArchiveInstallTest, NothingIsExtractedFromAnArchiveThatFailedACheck) {
    fs::remove(release_ / "SHA256SUMS");
    EXPECT_EQ(install({}), "SI009: cannot read " + (release_ / "SHA256SUMS").string() + ": No such file or directory");
    // A well-formed line (64 hex digits, two spaces, the asset name), so it is found and parsed
    // and only the digest comparison can fail.
    dir_.write("release/SHA256SUMS", std::string(64, '0') + "  " + kAsset + "\n");
    EXPECT_THAT(install({}), StartsWith("SI009: checksum mismatch for " + std::string(kAsset) + ": expected "));
    EXPECT_THAT(testing::tree_snapshot(staging_), IsEmpty());
}

TEST_F(LocalArchiveInstallTest, ABinaryWithoutAVersionMakesTheReleaseUnusable) {
    const fs::path binary = dir_.write("pack/plumewise", testing::version_script("plumewise dev"));
    // Archive and checksum are rebuilt together. With the old SHA256SUMS the install would stop at
    // a checksum mismatch and never ask the binary for its version.
    testing::tar_czf(archive_, dir_.path() / "pack", {"plumewise"});
    testing::write_sha256sums(release_, {kAsset});
    EXPECT_EQ(install({}), "SI009: the release is unusable: " + (staging_ / "plumewise").string() +
                               " --version printed no version: plumewise dev");
}

TEST_F(LocalArchiveInstallTest, TheStagingFolderStartsEmptyAndIsRemovedWhole) {
    // The folder name ends in the process id, so the expected path is built from this process's
    // own.
    EXPECT_EQ(staging_, dir_.path() / "bin" / (".plumewise-update." + std::to_string(::getpid())));
    // Leftovers in a folder of the same name: preparing again returns the same path, with the old
    // tree gone.
    dir_.write("bin/.plumewise-update." + std::to_string(::getpid()) + "/left/over", "x");
    EXPECT_EQ(prepare_update_staging(dir_.path() / "bin", "plumewise"), staging_);
    EXPECT_THAT(testing::tree_snapshot(staging_), IsEmpty());
    dir_.write("bin/.plumewise-update." + std::to_string(::getpid()) + "/plumewise", "x");
    remove_update_staging(staging_);
    EXPECT_FALSE(fs::exists(staging_));
    // Removing a folder that is already gone must not throw.
    remove_update_staging(staging_);

    // A regular file stands where the parent folder should be, so creating a directory below it
    // fails with "Not a directory".
    const fs::path file = dir_.write("file", "");
    try {
        prepare_update_staging(file, "plumewise");
        // Without this, a call that throws nothing would leave the try block and the test would
        // pass.
        ADD_FAILURE() << "created";
    } catch (const SelfInstallError& error) {
        EXPECT_EQ(error.code(), "SI006");
        const fs::path staging = file / (".plumewise-update." + std::to_string(::getpid()));
        EXPECT_EQ(std::string(error.what()),
                  "cannot create a temporary directory " + staging.string() + ": Not a directory");
    }
}

}  // namespace
}  // namespace plumewise::framework::self_install
