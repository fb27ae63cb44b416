/*
 * Runs `plumewise cli self update` against local archives and a test release host, and checks the
 * messages, the receipt, the bin dir and the requests the host logged. Most tests follow one
 * pattern: make or publish a release, run the update, then either confirm the new version or
 * confirm that nothing changed. stand_in gives a small program that reports a chosen version, so
 * older and newer releases can be installed and run. The bin dir is compared as a whole list,
 * which also catches a staging folder, lock or kept copy left behind.
 */
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "plumewise/testing/release_archives.hpp"
#include "plumewise_run.hpp"
#include "installed_product.hpp"

namespace plumewise::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class SelfUpdateTest : public InstalledProductTest {};

// A small file system mounted over a folder for the test's length; none where mounts are not
// permitted (a test run without root).
class SmallFileSystem {
public:
    // The mount hides whatever the folder held until it is unmounted. A failed mount is not an
    // error here: it leaves mounted() false, and the caller decides whether to skip.
    SmallFileSystem(const fs::path& folder, std::uintmax_t bytes) : folder_(folder) {
        const std::string options = "size=" + std::to_string(bytes);
        mounted_ = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    // MNT_DETACH takes the mount out of the tree at once even if something still has a file open
    // there, so the folder can be cleaned up afterwards.
    ~SmallFileSystem() {
        if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    }
    // A copy would unmount the folder a second time, or while the first object still relies on it.
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;
    bool mounted() const { return mounted_; }

private:
    fs::path folder_;
    bool mounted_ = false;
};

TEST_F(SelfUpdateTest, RefusalsComeBeforeAnyFileOrRequest) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    // Names are case-sensitive, so "Latest" is refused, and a bad name is reported ahead of its
    // clash with --from. The third case uses a valid name to reach that clash. The archive need
    // not exist, as no case gets as far as opening it.
    const std::vector<Case> cases = {
        {{"Latest"}, "Error: SI010: \"Latest\" is not stable, latest or a version: "},
        {{"Latest", "--from", "x.tar.gz"}, "Error: SI010: \"Latest\" is not stable, latest or a version: "},
        {{"latest", "--from", "x.tar.gz"},
         "Error: SI010: --from installs the archive's own version; do not also name one\n"},
    };
    for (const Case& c : cases) {
        const auto result = update(c.args);
        EXPECT_EQ(result.exit_code, 1) << c.args.at(0);
        EXPECT_THAT(result.err, StartsWith(c.error));
    }
    env_["PLUMEWISE_INSTALLER_BASE_URL"] = "http://example.invalid";
    EXPECT_EQ(update({"--check"}).err,
              "Error: SI010: PLUMEWISE_INSTALLER_BASE_URL: self-install URL \"http://example.invalid\" must use "
              "https://\n");
    // Covers all the refusals above at once: no request was logged and the bin dir holds just the
    // binary.
    EXPECT_THAT(host_.log(), ::testing::IsEmpty());
    EXPECT_THAT(bin_names(), ElementsAre("plumewise"));
    expect_untouched();

    fs::remove(receipt());
    EXPECT_EQ(update().err, "Error: SI004: no install receipt at " + receipt().string() +
                                "; plumewise was not installed with `plumewise cli self install`, so it cannot "
                                "update itself. Update it the way it was installed\n");
}

// The bin dir fills while the running binary is kept: the cut copy is gone, the installed binary
// still runs, and the failure says the disk is full.
TEST_F(SelfUpdateTest, AFullDiskLeavesARunnableBinaryAndNoCutKeptCopy) {
    const fs::path archive = make_release(home_.home() / "release");
    const std::uintmax_t size = fs::file_size(binary());
    const fs::path aside = home_.home() / "aside";
    // Moved out of the bin dir because the mount would hide it, then copied back onto the small
    // file system so that it takes up space there.
    fs::rename(binary(), aside);
    // Room for the binary, the release unpacked beside it and half of the kept copy.
    const SmallFileSystem small(bin(), size * 5 / 2);
    if (!small.mounted()) GTEST_SKIP() << "mounting a tmpfs is not permitted here: " << std::strerror(errno);
    fs::copy_file(aside, binary());
    fs::permissions(binary(), fs::perms(0755));

    const auto result = update({"--from", archive.string(), "--force"});

    EXPECT_EQ(result.exit_code, 1);
    // By now the release is unpacked, so this failure comes late: the staging folder and the
    // partly written copy both have to be cleaned up for the list below to hold one name.
    EXPECT_EQ(result.err,
              "Error: SI006: cannot keep the previous binary at " + prev().string() + ": No space left on device\n");
    EXPECT_THAT(bin_names(), ElementsAre("plumewise"));
    expect_untouched();
    EXPECT_EQ(lines_of(run(binary(), {"--version"}).out).at(0), "plumewise " + version_);
}

TEST_F(SelfUpdateTest, ALocalArchiveOfTheSameVersionIsUpToDateUnlessForced) {
    const fs::path archive = make_release(home_.home() / "release");
    const auto same = update({"--from", archive.string()});
    ASSERT_EQ(same.exit_code, 0) << same.err;
    EXPECT_EQ(same.out, "plumewise " + version_ + " is up to date (stable)\n");
    EXPECT_THAT(bin_names(), ElementsAre("plumewise"));
    expect_untouched();

    // --force reinstalls even the same version and still keeps the replaced binary, so
    // previous_version and version end up equal.
    const auto forced = update({"--from", archive.string(), "--force"});
    ASSERT_EQ(forced.exit_code, 0) << forced.err;
    EXPECT_THAT(lines_of(forced.out),
                ElementsAre("plumewise updated " + version_ + " -> " + version_ + " at " + binary().string(),
                            version_ + " kept at " + prev().string() + "; `plumewise cli self rollback` restores it"));
    EXPECT_THAT(bin_names(), ElementsAre("plumewise", "plumewise.prev"));
    EXPECT_EQ(receipt_json()["previous_version"], version_);
    EXPECT_EQ(receipt_json()["channel"], "stable");
}

TEST_F(SelfUpdateTest, ALocalArchiveOfAnOlderVersionIsOfferedOrInstalled) {
    const fs::path archive = make_release(home_.home() / "release", stand_in("0.0.1"));
    // --check reports the archive's version as available though it is older than the running one,
    // and installs nothing.
    const auto check = update({"--from", archive.string(), "--check"});
    ASSERT_EQ(check.exit_code, 0) << check.err;
    EXPECT_EQ(check.out, "plumewise 0.0.1 is available (stable); running " + version_ +
                             ". Run `plumewise cli self update` to install it\n");
    EXPECT_THAT(bin_names(), ElementsAre("plumewise"));
    expect_untouched();

    // An archive given by path may downgrade without --force; an older version announced by the
    // host is refused unless it is named.
    const auto installed = update({"--from", archive.string()});
    ASSERT_EQ(installed.exit_code, 0) << installed.err;
    EXPECT_EQ(lines_of(installed.out).at(0), "plumewise updated " + version_ + " -> 0.0.1 at " + binary().string());
    EXPECT_EQ(lines_of(run(binary(), {"--version"}).out).at(0), "plumewise 0.0.1");
    EXPECT_EQ(receipt_json()["version"], "0.0.1");
}

TEST_F(SelfUpdateTest, AnArchiveThatFailsACheckChangesNothing) {
    const fs::path folder = home_.home() / "release";
    const fs::path archive = make_release(folder);
    // A SHA-256 digest is 64 hex digits, so the first 64 characters of the line are the archive's
    // true checksum.
    const std::string actual = lines_of(testing::read_file(folder / "SHA256SUMS")).at(0).substr(0, 64);
    struct Case {
        std::string sums;
        std::vector<testing::ArchiveEntry> entries;  ///< replaces the archive when given
        std::string error;
    };
    // A wrong digest, a right digest listed under another file name, and an entry that climbs out
    // of its folder. The last must stay last, because it overwrites the archive that `actual` was
    // computed from.
    const std::vector<Case> cases = {
        {std::string(64, '0') + "  " + kAsset + "\n", {},
         "Error: SI009: checksum mismatch for " + std::string(kAsset) + ": expected " + std::string(64, '0') +
             ", got " + actual + "\n"},
        {actual + "  other.tar.gz\n", {}, "Error: SI009: " + std::string(kAsset) + " is not listed in SHA256SUMS\n"},
        {"", {{.name = "../evil", .content = "x"}, {.name = "plumewise", .content = "x"}}, "Error: SI009: "},
    };
    for (const Case& c : cases) {
        // The sums are rewritten for the new archive so that its checksum matches; otherwise the
        // update would stop at the checksum and not reach the entry names.
        if (!c.entries.empty()) {
            testing::write_tar_gz(archive, c.entries);
            testing::write_sha256sums(folder, {kAsset});
        } else {
            std::ofstream(folder / "SHA256SUMS") << c.sums;
        }
        const auto result = update({"--from", archive.string(), "--force"});
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_THAT(result.err, StartsWith(c.error));
        EXPECT_THAT(bin_names(), ElementsAre("plumewise"));
        // This is one level above the release folder. A file that climbed out of a staging folder
        // would land in the bin dir and show in the list above.
        EXPECT_FALSE(fs::exists(home_.home() / "evil"));
        expect_untouched();
    }
    // The archive on disk is still the one from the last case, so this checks that the error names
    // the offending entry.
    EXPECT_THAT(update({"--from", archive.string(), "--force"}).err, HasSubstr("../evil"));
}

TEST_F(SelfUpdateTest, TheHostsReleaseIsComparedBeforeAnythingIsDownloaded) {
    announce("99.0.0");
    const auto check = update({"--check"});
    ASSERT_EQ(check.exit_code, 0) << check.err;
    EXPECT_EQ(check.out, "plumewise 99.0.0 is available (stable); running " + version_ +
                             ". Run `plumewise cli self update` to install it\n");
    // --check needs the announced version alone, so the host sees a single request.
    EXPECT_THAT(host_.log(), ElementsAre("GET /latest.json"));

    announce("0.0.1");
    EXPECT_EQ(update().err, "Error: SI010: 0.0.1 is older than the running " + version_ +
                                "; name the version to downgrade: `plumewise cli self update 0.0.1`\n");

    // Up to date takes no lock, so a held one does not stand in its way.
    announce("v" + version_);
    std::ofstream(bin() / ".plumewise.lock") << ::getpid() << "\n";
    // The announced version has a leading "v" this time and must still compare equal to the
    // running one.
    const auto current = update();
    ASSERT_EQ(current.exit_code, 0) << current.err;
    EXPECT_EQ(current.out, "plumewise " + version_ + " is up to date (stable)\n");

    // With --force there is something to install, so the lock is needed, and this process's id in
    // it marks it as held.
    const auto locked = update({"--force"});
    EXPECT_EQ(locked.err, "Error: SI011: another update is running (lock " + (bin() / ".plumewise.lock").string() +
                              "); if none is, delete the lock file\n");
    fs::remove(bin() / ".plumewise.lock");
    // Every request so far was for the version, so neither the refused downgrade nor the locked
    // run fetched any release file.
    EXPECT_THAT(host_.log(), ::testing::Each(StartsWith("GET /latest.json")));
    expect_untouched();

    publish(version_);
    const auto forced = update({"--force"});
    ASSERT_EQ(forced.exit_code, 0) << forced.err;
    const std::vector<std::string> log = host_.log();
    // The log covers the whole test, so only its last three entries are looked at. The checksums
    // are fetched before the archive.
    const std::vector<std::string> downloads(log.end() - 3, log.end());
    EXPECT_THAT(downloads, ElementsAre("GET /latest.json", "GET /v" + version_ + "/SHA256SUMS",
                                       "GET /v" + version_ + "/" + kAsset));
    EXPECT_THAT(bin_names(), ElementsAre("plumewise", "plumewise.prev"));
}

TEST_F(SelfUpdateTest, TheReceiptFollowsTheChannelThatWasAskedFor) {
    publish("99.0.0", stand_in("99.0.0"));
    publish("0.0.1", stand_in("0.0.1"));
    announce("99.0.0");
    // The recorded channel differs from the one each update uses, which shows when the receipt is
    // rewritten: an update with no name follows stable and records it.
    set_channel("weekly");
    const auto along_stable = update({"--json"});
    ASSERT_EQ(along_stable.exit_code, 0) << along_stable.err;
    EXPECT_EQ(along_stable.out, R"({"action":"updated","current":")" + version_ +
                                    R"(","target":"99.0.0","channel":"stable","binary_path":")" + binary().string() +
                                    R"(","previous":")" + prev().string() + "\",\"notes\":[]}\n");
    EXPECT_EQ(receipt_json()["channel"], "stable");
    EXPECT_EQ(receipt_json()["version"], "99.0.0");

    restore();
    set_channel("weekly");
    // An exact version belongs to no channel: the output says null and the receipt keeps "weekly".
    // Naming the version also allows the downgrade without --force.
    const auto exact = update({"0.0.1", "--json"});
    ASSERT_EQ(exact.exit_code, 0) << exact.err;
    EXPECT_THAT(exact.out, HasSubstr(R"("target":"0.0.1","channel":null,)"));
    EXPECT_EQ(receipt_json()["channel"], "weekly");
    EXPECT_EQ(lines_of(run(binary(), {"--version"}).out).at(0), "plumewise 0.0.1");

    restore();
    const auto latest = update({"latest"});
    ASSERT_EQ(latest.exit_code, 0) << latest.err;
    EXPECT_EQ(lines_of(latest.out).at(0), "plumewise updated " + version_ + " -> 99.0.0 at " + binary().string());
    EXPECT_EQ(receipt_json()["channel"], "latest");
    EXPECT_EQ(receipt_json()["previous_version"], version_);
}

TEST_F(SelfUpdateTest, AReleaseThatCannotBeInstalledLeavesTheInstallAsItWas) {
    // Published as 99.0.0 but reporting 9.9.9, so it passes the version comparison and is caught
    // only when the unpacked binary is asked for its version.
    publish("99.0.0", stand_in("9.9.9"));
    announce("99.0.0");
    EXPECT_EQ(update().err,
              "Error: SI009: the release is unusable: release v99.0.0 holds a binary that reports version 9.9.9\n");
    EXPECT_THAT(bin_names(), ElementsAre("plumewise"));
    expect_untouched();

    publish("98.0.0", stand_in("98.0.0"));
    // A folder with content stands where the kept copy belongs, so the step fails after the
    // release is unpacked. The text after the colon comes from the system and is left open.
    fs::create_directories(prev() / "inside");
    EXPECT_THAT(update({"98.0.0"}).err, StartsWith("Error: SI006: cannot keep the previous binary at " +
                                                   prev().string() + ": "));
    EXPECT_THAT(bin_names(), ElementsAre("plumewise", "plumewise.prev"));
    expect_untouched();
}

// A CI runner's stop or SIGKILL while the archive downloads leaves the staging folder and the
// lock; the next update takes the dead process's lock and removes its staging, never a running one's.
TEST_F(SelfUpdateTest, TheNextUpdateRemovesWhatAKilledOneLeft) {
    publish("99.0.0", stand_in("99.0.0"));
    announce("99.0.0");
    host_.stall("/v99.0.0/" + std::string(kAsset));
    const fs::path same = make_release(home_.home() / "same");
    // Uses this test's live process id, so the cleanup must take it for an update in progress and
    // leave it alone.
    const fs::path running_update = bin() / (".plumewise-update." + std::to_string(::getpid()));
    // SIGKILL cannot be caught and SIGTERM can, yet both must leave the same files and be cleaned
    // up in the same way.
    for (const int signal : {SIGKILL, SIGTERM}) {
        SCOPED_TRACE(signal);
        const fs::path log = home_.home() / ("update-" + std::to_string(signal) + ".log");
        fs::path staging;
        {
            testing::BackgroundProgram killed({binary().string(), "cli", "self", "update"}, env_, log, false, home_.home());
            staging = bin() / (".plumewise-update." + std::to_string(killed.pid()));
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
            // Waits for both the archive request and the staging folder, so the signal does not
            // arrive before there is anything to leave behind. The two-minute limit turns a hang
            // into a failure that shows the program's log.
            while (host_.requests_for("/v99.0.0/" + std::string(kAsset)) == 0 || !fs::exists(staging)) {
                ASSERT_LT(std::chrono::steady_clock::now(), give_up) << testing::read_file(log);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            ::kill(killed.pid(), signal);
            // The process must be gone before the next update runs, since its id decides whether
            // the lock and the staging folder are stale.
            ASSERT_TRUE(killed.ends_within(std::chrono::seconds(20)));
        }
        EXPECT_THAT(bin_names(), ElementsAre(staging.filename().string(),
                                             ".plumewise.lock", "plumewise"));
        // Created after the list check above, which expects only what the killed update left.
        fs::create_directories(running_update);

        // Even a run that finds itself up to date clears the dead update's lock and staging
        // folder, and reports the folder in a note.
        const auto next = update({"--from", same.string()});
        ASSERT_EQ(next.exit_code, 0) << next.err;
        EXPECT_EQ(next.out, "plumewise " + version_ + " is up to date (stable)\nnote: removed " + staging.string() +
                                ", left by an update that did not finish\n");
        EXPECT_THAT(bin_names(), ElementsAre(running_update.filename().string(), "plumewise"));
        // Without this the SIGTERM pass would find an extra name in its first list of the bin dir.
        fs::remove_all(running_update);
        expect_untouched();
    }
}

}  // namespace
}  // namespace plumewise::e2e
