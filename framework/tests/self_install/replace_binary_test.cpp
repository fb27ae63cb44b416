/*
 * Exercises the binary swap on real files in a scratch folder, while an injected file-operations
 * object refuses chosen renames, copies or deletions. The new binary goes from the source to a
 * staging file beside the destination and is then renamed over it; on Windows the old binary is
 * first moved aside. The platform is an argument, so both paths run on one host. Tests check file
 * contents and the folder listing together, since a failed swap must neither lose a binary nor
 * leave a staging file.
 */
#include "plumewise/framework/self_install/replace_binary.hpp"

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "plumewise/framework/self_install/self_install_error.hpp"
#include "plumewise/testing/scratch_dir.hpp"
#include "faulty_file_ops.hpp"

namespace plumewise::framework::self_install {
namespace {

namespace fs = std::filesystem;
using ::testing::UnorderedElementsAreArray;

class ReplaceBinaryTest : public ::testing::Test {
protected:
    // Only the source is created here. The bin folder does not exist until a test writes into it,
    // which lets a test cover a first install.
    ReplaceBinaryTest() {
        source_ = dir_.write("download/plumewise", "new");
        fs::permissions(source_, fs::perms(0755));
        destination_ = dir_.path() / "bin/plumewise";
        // Must match the staging name the swap itself chooses, process id included; otherwise the
        // renames set to fail would never be met. It lies in the destination's folder, so the
        // final rename stays within one directory.
        staging_ = dir_.path() / ("bin/.plumewise.tmp-" + std::to_string(::getpid()));
    }

    // Lists hidden names too, so a forgotten staging file shows up. The iterator throws if the bin
    // folder does not exist.
    std::vector<std::string> bin_names() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(destination_.parent_path())) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    testing::ScratchDir dir_;
    fs::path source_;
    fs::path destination_;
    fs::path staging_;
    // Holds the failures to inject and records what was done; both carry over between calls within
    // one test.
    test::FaultyFileOps ops_;
};

TEST_F(ReplaceBinaryTest, SwapsInACopyThatKeepsTheSourcesMode) {
    dir_.write("bin/plumewise", "old");
    // The flag after the destination chooses between copying the source (false) and moving it
    // (true).
    const ReplaceOutcome outcome = replace_binary_atomically(source_, destination_, false, foundation::platform::Platform::Linux, ops_);
    EXPECT_TRUE(outcome.replaced_existing);
    EXPECT_FALSE(outcome.already_in_place);
    EXPECT_EQ(outcome.left_behind, std::nullopt);
    EXPECT_EQ(testing::read_file(destination_), "new");
    // The 0755 set on the source in the fixture must survive the trip through the staging file.
    EXPECT_EQ(fs::status(destination_).permissions() & fs::perms::mask, fs::perms(0755));
    EXPECT_TRUE(fs::exists(source_));
    EXPECT_THAT(bin_names(), UnorderedElementsAreArray({"plumewise"}));
    EXPECT_TRUE(ops_.zone_marks_removed.empty());
}

TEST_F(ReplaceBinaryTest, MovesTheSourceIntoANewFolder) {
    const ReplaceOutcome outcome = replace_binary_atomically(source_, destination_, true, foundation::platform::Platform::Linux, ops_);
    EXPECT_FALSE(outcome.replaced_existing);
    EXPECT_FALSE(fs::exists(source_));
    EXPECT_EQ(testing::read_file(destination_), "new");
}

TEST_F(ReplaceBinaryTest, TheSameFileIsAlreadyInPlace) {
    fs::create_directories(destination_.parent_path());
    // The two paths differ but resolve to one file. Replacing the link by moving its own target
    // would destroy the working setup, so no rename may happen even though a move is requested.
    fs::create_symlink(source_, destination_);
    EXPECT_TRUE(replace_binary_atomically(source_, destination_, true, foundation::platform::Platform::Linux, ops_).already_in_place);
    EXPECT_TRUE(ops_.renames.empty());
    // A bare file name has an empty parent path, so there is no folder to stage in.
    EXPECT_THAT([&] { replace_binary_atomically(source_, "plumewise", false, foundation::platform::Platform::Linux, ops_); },
                ::testing::ThrowsMessage<SelfInstallError>("cannot place the binary at plumewise: destination has no parent"));
}

TEST_F(ReplaceBinaryTest, AFailedSwapNeverLosesAMovedSource) {
    dir_.write("bin/plumewise", "old");
    // The final rename fails after the source has already become the staging file, so keeping the
    // source means putting it back.
    ops_.failing_renames.insert({staging_, destination_});
    EXPECT_THROW(replace_binary_atomically(source_, destination_, true, foundation::platform::Platform::Linux, ops_), SelfInstallError);
    EXPECT_EQ(testing::read_file(source_), "new");
    EXPECT_EQ(testing::read_file(destination_), "old");
    EXPECT_THAT(bin_names(), UnorderedElementsAreArray({"plumewise"}));

    // A refused rename into staging can fall back to a copy, so the copy has to fail as well for
    // this step to fail.
    ops_.fail_copies = true;  // neither moved nor copied
    ops_.failing_renames.insert({source_, staging_});
    EXPECT_THROW(replace_binary_atomically(source_, destination_, true, foundation::platform::Platform::Linux, ops_), SelfInstallError);
    EXPECT_EQ(testing::read_file(source_), "new");
    EXPECT_THAT(bin_names(), UnorderedElementsAreArray({"plumewise"}));
}

TEST_F(ReplaceBinaryTest, OnWindowsARunningBinaryIsMovedAside) {
    dir_.write("bin/plumewise", "old");
    const fs::path aside = dir_.path() / "bin/plumewise.old";
    ops_.undeletable.insert(aside);  // it still runs
    const ReplaceOutcome first = replace_binary_atomically(source_, destination_, false, foundation::platform::Platform::Windows, ops_);
    // The old binary could be renamed but not deleted, so its path is reported to the caller
    // instead of the call failing.
    EXPECT_EQ(first.left_behind, aside);
    EXPECT_EQ(testing::read_file(destination_), "new");
    EXPECT_EQ(testing::read_file(aside), "old");
    EXPECT_EQ(ops_.zone_marks_removed, std::vector<fs::path>{destination_});

    // The first ".old" is still there and cannot be deleted, so the second swap needs another
    // name, made unique with the process id.
    const fs::path second_aside = dir_.path() / ("bin/plumewise.old." + std::to_string(::getpid()));
    ops_.undeletable.insert(second_aside);
    const ReplaceOutcome second = replace_binary_atomically(source_, destination_, false, foundation::platform::Platform::Windows, ops_);
    EXPECT_EQ(second.left_behind, second_aside);
    EXPECT_THAT(bin_names(), ::testing::UnorderedElementsAre("plumewise", "plumewise.old", second_aside.filename().string()));
}

TEST_F(ReplaceBinaryTest, OnWindowsARefusedSwapPutsTheOldBinaryBack) {
    dir_.write("bin/plumewise", "old");
    // At this point the old binary has already been moved aside, so recovery must rename it back;
    // the listing then shows neither an ".old" nor a staging file.
    ops_.failing_renames.insert({staging_, destination_});
    EXPECT_THROW(replace_binary_atomically(source_, destination_, false, foundation::platform::Platform::Windows, ops_), SelfInstallError);
    EXPECT_EQ(testing::read_file(destination_), "old");
    EXPECT_THAT(bin_names(), UnorderedElementsAreArray({"plumewise"}));
}

TEST(BinaryNames, PreviousBinaryAndTimestamps) {
    // The suffix is added after the whole file name, so ".exe" is kept rather than replaced.
    EXPECT_EQ(prev_binary_path("/b/plumewise.exe"), fs::path("/b/plumewise.exe.prev"));
    using std::chrono::seconds;
    // 1772355907 is 1772323200, midnight on 1 March 2026 UTC, plus 32707 seconds, or 9 h 5 min 7
    // s. The one-digit fields show the zero padding.
    const std::chrono::system_clock::time_point march{seconds{1772355907}};
    EXPECT_EQ(utc_timestamp(march), "2026-03-01T09:05:07Z");
    // Times before the epoch are clamped to it, for a given time and for one read from the
    // injected clock alike.
    EXPECT_EQ(utc_timestamp(std::chrono::system_clock::time_point{seconds{-5}}), "1970-01-01T00:00:00Z");
    EXPECT_EQ(utc_timestamp_now([] { return std::chrono::system_clock::time_point{seconds{-86400}}; }),
              "1970-01-01T00:00:00Z");
}

}  // namespace
}  // namespace plumewise::framework::self_install
