/*
 * Checks what `plumewise cli self uninstall` deletes, what it leaves and in which order it reports
 * both. Each test sets up a home folder, runs the real binary and then compares the output as well
 * as the files that remain. The receipt steers the command: without one it refuses, and with one
 * it removes the leftovers, then the receipt, then the binary. Tests that need a program after the
 * installed binary is gone, or that must not disturb the bin dir by starting it, run the separate
 * download instead.
 */
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "installed_product.hpp"
#include "plumewise/testing/pty_run.hpp"

namespace plumewise::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsSupersetOf;

class SelfUninstallTest : public InstalledProductTest {
protected:
    // Takes the arguments by value so the command can be put in front of them: {"--purge"} becomes
    // cli self uninstall --purge. The exit code is left to the caller, since many cases here
    // expect a failure.
    testing::ProgramResult uninstall(const fs::path& program, std::vector<std::string> args = {}) const {
        args.insert(args.begin(), {"cli", "self", "uninstall"});
        return run(program, std::move(args));
    }
    fs::path config_folder() const { return home_.config_home() / "plumewise"; }
    // The receipt lives in here too, so this folder can go away only once the receipt is out of
    // it.
    fs::path data_folder() const { return home_.data_home() / "plumewise"; }
    // The full error text for a missing receipt. The path at its end is that of the binary being
    // run, which may be the download and not the installed copy.
    std::string not_recorded(const fs::path& running) const {
        return "Error: SI004: no install receipt at " + receipt().string() +
               "; plumewise was not installed with `plumewise cli self install`, so there is nothing recorded to "
               "remove. Delete the binary yourself: " +
               running.string() + "\n";
    }
};

TEST_F(SelfUninstallTest, RemovesTheRecordedFilesAndThenHasNothingLeftToDo) {
    // Forcing an update to the same version creates the kept previous binary, so uninstall has
    // three recorded files to remove.
    ASSERT_EQ(update({"--from", make_release(home_.home() / "same").string(), "--force"}).exit_code, 0);
    const auto result = uninstall(binary());
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_THAT(lines_of(result.out), ElementsAre("removed " + prev().string(), "removed " + receipt().string(),
                                                  "removed " + binary().string(), "plumewise uninstalled"));
    EXPECT_THAT(bin_names(), ::testing::IsEmpty());
    // The receipt was the last thing in the data folder, so the empty folder is removed with it
    // even without --purge.
    EXPECT_FALSE(fs::exists(data_folder()));

    // The installed binary has just deleted itself, so the second attempt has to come from the
    // download.
    const auto again = uninstall(download());
    EXPECT_EQ(again.exit_code, 1);
    EXPECT_EQ(again.err, not_recorded(download()));
}

TEST_F(SelfUninstallTest, ACopyAPackageManagerOwnsIsLeftToIt) {
    // With no receipt, the folder the binary runs from decides the message: under .cargo/bin it
    // names cargo's own commands instead of the general missing-receipt error.
    fs::remove(receipt());
    const fs::path cargo = home_.home() / ".cargo/bin/plumewise";
    fs::create_directories(cargo.parent_path());
    fs::copy_file(plumewise_binary(), cargo);
    const auto result = uninstall(cargo);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err,
              "Error: SI004: plumewise was installed by cargo; use: cargo install plumewise --force  (remove: cargo "
              "uninstall plumewise)\n");
    EXPECT_TRUE(fs::exists(cargo));
    // The copy in the bin dir was not the one asked to uninstall and has no receipt either, so it
    // stays as well.
    EXPECT_TRUE(fs::exists(binary()));
}

TEST_F(SelfUninstallTest, ShellFilesSharedWithOtherProgramsAreKept) {
    fs::create_directories(home_.config_home() / "fish");
    testing::Environment terminal = env_;
    // CI is dropped from a copy of the environment, so env_ keeps it for the later uninstall.
    terminal.erase("CI");
    const testing::PtyResult installed =
        testing::run_in_pty({.argv = {download().string(), "cli", "self", "install"}, .env = terminal, .cwd = home_.home()});
    ASSERT_EQ(installed.exit_code, 0) << installed.screen;
    const fs::path env_file = bin() / "env";
    const fs::path profile = home_.home() / ".profile";
    const fs::path fish = home_.config_home() / "fish/conf.d/plumewise.fish";
    ASSERT_TRUE(fs::exists(fish)) << installed.screen;
    // Read after the install has added its line, so the comparison at the end proves that
    // uninstall leaves the profile byte for byte as it was.
    const std::string profile_text = testing::read_file(profile);

    const auto result = uninstall(binary());
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // A superset match, because the receipt and binary lines are printed too and are covered by
    // the other tests. The fish file belongs to this program alone and goes; the env file and the
    // profile line that loads it stay.
    EXPECT_THAT(lines_of(result.out),
                IsSupersetOf({"removed " + fish.string(),
                              "kept " + env_file.string() + " (shared with other apps using this bin dir)",
                              "kept " + profile.string() + ": `. \"" + env_file.string() +
                                  "\"` (shared with other apps using this bin dir)"}));
    EXPECT_FALSE(fs::exists(fish));
    EXPECT_TRUE(fs::exists(env_file));
    EXPECT_EQ(testing::read_file(profile), profile_text);
}

TEST_F(SelfUninstallTest, PurgeDeletesTheProgramsFoldersOnlyAfterTheRecordedFiles) {
    // The config folder becomes outer/plumewise while the home is outer/plumewise/me, so purging
    // the first would delete the home inside it. The refusal must come before any output and
    // before the receipt is touched.
    testing::Environment unsafe = env_;
    unsafe["XDG_CONFIG_HOME"] = (home_.home() / "outer").string();
    unsafe["HOME"] = (home_.home() / "outer/plumewise/me").string();
    const auto refused = testing::run_program(
        {.argv = {binary().string(), "cli", "self", "uninstall", "--purge"}, .env = unsafe, .cwd = home_.home()});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "Error: SI005: refusing to purge " + (home_.home() / "outer/plumewise").string() +
                               ": it is the home directory or contains it\n");
    EXPECT_TRUE(fs::exists(receipt()));

    const fs::path quarantined = data_folder() / "quarantine/item/SKILL.md";
    fs::create_directories(quarantined.parent_path());
    std::ofstream(quarantined) << "kept aside";
    fs::create_directories(config_folder());
    std::ofstream(config_folder() / "config.toml") << "";
    // Without a receipt the uninstall fails after the purge has been announced but before it is
    // done. The "purging" lines state the plan, and the quarantined file proves that nothing was
    // deleted.
    fs::remove(receipt());
    const auto unrecorded = uninstall(binary(), {"--purge"});
    EXPECT_EQ(unrecorded.exit_code, 1);
    EXPECT_THAT(lines_of(unrecorded.out),
                ElementsAre("purging " + config_folder().string(), "purging " + data_folder().string()));
    EXPECT_EQ(unrecorded.err, not_recorded(binary()));
    EXPECT_TRUE(fs::exists(quarantined));

    // Puts the receipt back so the same command can succeed. The recorded files go between the
    // "purging" and "purged" lines; no previous binary is listed because this test ran no update.
    std::ofstream(receipt()) << original_receipt_;
    const auto purged = uninstall(binary(), {"--purge"});
    ASSERT_EQ(purged.exit_code, 0) << purged.err;
    EXPECT_THAT(lines_of(purged.out),
                ElementsAre("purging " + config_folder().string(), "purging " + data_folder().string(),
                            "removed " + receipt().string(), "removed " + binary().string(),
                            "purged " + config_folder().string(), "purged " + data_folder().string(),
                            "plumewise uninstalled"));
    EXPECT_FALSE(fs::exists(config_folder()));
    EXPECT_FALSE(fs::exists(data_folder()));
}

TEST_F(SelfUninstallTest, LeftoversGoTooUnlessAnUpdateHoldsTheLock) {
    // An id above any the system hands out: an update that is gone.
    const std::string gone = ".plumewise-update.2147483646";
    fs::create_directories(bin() / gone);
    std::ofstream(bin() / gone / "plumewise") << "half";
    std::ofstream(bin() / "plumewise.old") << "old";
    // The lock holds this test's own process id, which is alive for the whole test, so the lock
    // counts as held.
    std::ofstream(bin() / ".plumewise.lock") << ::getpid() << "\n";
    const auto locked = uninstall(download());
    EXPECT_EQ(locked.exit_code, 1);
    EXPECT_THAT(locked.err, ::testing::StartsWith("Error: SI011: "));
    // Nothing may be missing after the refusal. The names are in byte order, where '-' comes
    // before '.', so the staging folder precedes the lock.
    EXPECT_THAT(bin_names(), ElementsAre(gone, ".plumewise.lock", "plumewise", "plumewise.old"));

    fs::remove(bin() / ".plumewise.lock");
    const auto result = uninstall(download());
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // Leftovers go first and the binary last, so a run that stops early still leaves an installed
    // program to try again with.
    EXPECT_THAT(lines_of(result.out),
                ElementsAre("removed " + (bin() / gone).string(), "removed " + (bin() / "plumewise.old").string(),
                            "removed " + receipt().string(), "removed " + binary().string(), "plumewise uninstalled"));
    EXPECT_THAT(bin_names(), ::testing::IsEmpty());
    EXPECT_TRUE(fs::exists(download()));
}

// Names that merely start like the program's leftovers are the user's, and so is a running
// update's staging folder.
TEST_F(SelfUninstallTest, TheUsersFilesBesideTheBinaryStay) {
    std::ofstream(bin() / "plumewise.old-notes.txt") << "notes";
    // A folder with nested content shows that a matching start of the name does not lead to a
    // recursive delete.
    fs::create_directories(bin() / "plumewise.old-backup/sub");
    std::ofstream(bin() / "plumewise.old-backup/sub/data.txt") << "data";
    std::ofstream(bin() / "plumewise.old") << "old";
    std::ofstream(bin() / "plumewise.old.3") << "older";
    // Named after this live test process, so it looks like the staging folder of an update still
    // at work. Compare the id used for a dead one in the test above.
    const std::string running = ".plumewise-update." + std::to_string(::getpid());
    fs::create_directories(bin() / running);
    // Run from the download: the installed binary's own start-up would clear the .old files first.
    const auto status = run(download(), {"cli", "self", "status"});
    EXPECT_THAT(lines_of(status.out), IsSupersetOf({"stale: " + (bin() / "plumewise.old").string(),
                                                    "stale: " + (bin() / "plumewise.old.3").string()}));
    // "old-" occurs in both of the user's names but in neither real leftover, plumewise.old and
    // plumewise.old.3, so one search covers the two.
    EXPECT_EQ(status.out.find("old-"), std::string::npos) << status.out;
    EXPECT_EQ(status.out.find(running), std::string::npos) << status.out;

    const auto result = uninstall(download());
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_THAT(lines_of(result.out),
                ElementsAre("removed " + (bin() / "plumewise.old").string(), "removed " + (bin() / "plumewise.old.3").string(),
                            "removed " + receipt().string(), "removed " + binary().string(), "plumewise uninstalled"));
    EXPECT_THAT(bin_names(), ElementsAre(running, "plumewise.old-backup", "plumewise.old-notes.txt"));
    EXPECT_EQ(testing::read_file(bin() / "plumewise.old-backup/sub/data.txt"), "data");
}

}  // namespace
}  // namespace plumewise::e2e
