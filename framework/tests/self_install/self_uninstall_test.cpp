/*
 * Tests which folders a purge may delete, and what an uninstall removes, keeps and reports. The
 * purge check runs on a table of paths alone, while the fixture records an install in a scratch
 * folder and hands self_uninstall substitutes for files, registry, broadcast and deletion. The
 * returned lines are compared in order, which fixes the sequence: PATH edits, leftover binaries,
 * the receipt, then the binary. The run reads the receipt from disk, so a test that changes
 * receipt_ has to call write() before uninstall().
 */
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "failure_text.hpp"
#include "faulty_file_ops.hpp"
#include "memory_registry.hpp"
#include "scratch_context.hpp"
#include "plumewise/framework/self_install/install_probes.hpp"
#include "plumewise/framework/self_install/install_receipt.hpp"
#include "plumewise/framework/self_install/path_changes.hpp"
#include "plumewise/framework/self_install/self_install_error.hpp"
#include "plumewise/framework/self_install/self_uninstall.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::framework::self_install {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

using test::kApps;

using test::failure_text;

TEST(PurgeDirs, AreTheProgramsOwnFoldersOrRefused) {
    struct Case {
        std::string what;
        std::string app;
        foundation::platform::Platform platform;
        // An unset path is a folder the user does not have; the check passes over it and works
        // with the others, as the "no data folder" case shows.
        std::optional<fs::path> home, config, local, data;
        // The expected result in order, the configuration folder before the local one. It is empty
        // when the purge is refused.
        std::vector<fs::path> folders;
        // Empty when the purge is allowed, otherwise the message that follows the SI005 prefix.
        std::string refusal;
    };
    // In both platform cases three folders are set, two of them the same, and the result names
    // each once. For "home", the name ann under /home gives /home/ann, the home directory itself;
    // for "above home", /srv/plumewise is a parent of /srv/plumewise/ann. The "second folder" case
    // joins an acceptable configuration folder with a bad local one: a single bad folder refuses
    // the whole purge.
    const std::vector<Case> cases = {
        {"linux", "plumewise", foundation::platform::Platform::Linux, "/home/ann", "/home/ann/.config", "/home/ann/.local/share",
         "/home/ann/.local/share", {"/home/ann/.config/plumewise", "/home/ann/.local/share/plumewise"}, ""},
        {"windows", "plumewise", foundation::platform::Platform::Windows, "C:\\Users\\ann", "C:\\Users\\ann\\AppData\\Roaming",
         "C:\\Users\\ann\\AppData\\Local", "C:\\Users\\ann\\AppData\\Roaming",
         {"C:\\Users\\ann\\AppData\\Roaming\\plumewise", "C:\\Users\\ann\\AppData\\Local\\plumewise"}, ""},
        {"no data folder", "plumewise", foundation::platform::Platform::Linux, std::nullopt, "/srv/config", std::nullopt, std::nullopt,
         {"/srv/config/plumewise"}, ""},
        {"dot", ".", foundation::platform::Platform::Linux, "/home/ann", "/home/ann/.config", std::nullopt, std::nullopt, {},
         "refusing to purge /home/ann/.config/.: the application name is not a plain name"},
        {"slash", "a/b", foundation::platform::Platform::Linux, "/home/ann", "/home/ann/.config", std::nullopt, std::nullopt, {},
         "refusing to purge /home/ann/.config/a/b: the application name is not a plain name"},
        {"root", "plumewise", foundation::platform::Platform::Linux, "/home/ann", "/", std::nullopt, std::nullopt, {},
         "refusing to purge /plumewise: it is at or directly under a filesystem root"},
        {"drive", "plumewise", foundation::platform::Platform::Windows, "C:\\Users\\ann", "C:\\", std::nullopt, std::nullopt, {},
         "refusing to purge C:\\plumewise: it is at or directly under a filesystem root"},
        {"home", "ann", foundation::platform::Platform::Linux, "/home/ann", "/home", std::nullopt, std::nullopt, {},
         "refusing to purge /home/ann: it is the home directory or contains it"},
        {"above home", "plumewise", foundation::platform::Platform::Linux, "/srv/plumewise/ann", "/srv", std::nullopt, std::nullopt, {},
         "refusing to purge /srv/plumewise: it is the home directory or contains it"},
        {"second folder", "plumewise", foundation::platform::Platform::Linux, "/srv/plumewise/ann", "/home/x/.config", "/srv", std::nullopt,
         {}, "refusing to purge /srv/plumewise: it is the home directory or contains it"},
    };
    for (const Case& c : cases) {
        SelfInstallContext context{.app_name = c.app, .home_dir = c.home, .local_data_dir = c.local,
                                   .config_dir = c.config, .data_dir = c.data};
        // The platform comes from the context and not from the host, so drive letters and
        // backslashes can be tested on Linux as well.
        context.environment.platform = c.platform;
        // Declared outside the lambda so that it stays empty when the check throws, and the
        // comparison below holds for refusals too.
        std::vector<fs::path> folders;
        EXPECT_EQ(failure_text([&] { folders = check_purge_dir(context); }),
                  c.refusal.empty() ? "no failure" : "SI005: " + c.refusal)
            << c.what;
        EXPECT_EQ(folders, c.folders) << c.what;
    }
}

// A recorded install whose bin dir and receipt live in a scratch folder.
class SelfUninstallTest : public ::testing::Test {
protected:
    SelfUninstallTest() { set_up(foundation::platform::Platform::Linux); }

    void set_up(foundation::platform::Platform platform) {
        context_ = test::scratch_context(dir_.path(), platform);
        binary_ = dir_.write(platform == foundation::platform::Platform::Windows ? "bin/plumewise.exe" : "bin/plumewise", "binary");
        // The running program is by default a separate file, as when a downloaded copy uninstalls
        // the installed one. The Windows test points this at the installed binary instead.
        context_.current_exe = dir_.write("download/plumewise", "binary");
        receipt_ = {.app = "plumewise", .version = "1.0.0", .channel = "stable"};
        receipt_.bin_dir = bin();
        receipt_.binary_path = binary_;
        write();
    }

    void write() const { write_install_receipt(receipt_, receipt_file()); }
    fs::path bin() const { return dir_.path() / "bin"; }
    // Where the context looks for it: a Windows context joins with "\\" even here.
    fs::path receipt_file() const { return *receipt_path(context_); }

    // Uses the member objects, so a test sets its faults in files_ or registry_ before calling.
    // announced_ holds the lines of the latest run only, and it is filled while that run is under
    // way, so it can be checked even when the run throws and returns no lines.
    std::vector<std::string> uninstall(bool purge = false) {
        announced_.clear();
        const UninstallReport report = self_uninstall(
            context_, purge, [&](const std::string& line) { announced_.push_back(line); },
            {.files = &files_, .registry = &registry_, .broadcast = &broadcast_, .self_deletion = &deletion_});
        return uninstall_report_lines(context_, report);
    }

    // Notes what it was asked to delete, and deletes nothing.
    class RecordingDeletion final : public SelfDeletion {
    public:
        std::error_code delete_when_process_ends(const fs::path& executable) override {
            asked.push_back(executable);
            // An empty error code reports success, so the uninstall goes on as if the request had
            // been accepted while the file stays on disk.
            return {};
        }
        std::vector<fs::path> asked;
    };

    testing::ScratchDir dir_;
    SelfInstallContext context_;
    fs::path binary_;
    InstallReceipt receipt_;
    test::FaultyFileOps files_;
    test::MemoryRegistry registry_;
    // Built from registry_, so it has to be declared after it: members are initialized in the
    // order of declaration.
    test::CountingBroadcast broadcast_{registry_};
    RecordingDeletion deletion_;
    std::vector<std::string> announced_;
};

TEST_F(SelfUninstallTest, SharedPathFilesAreKeptAndFishsOwnFileRemoved) {
    const fs::path env = dir_.write("bin/env", "export PATH");
    const fs::path profile = dir_.write("home/.profile", ". env\n");
    const fs::path fish = dir_.write("config/fish/conf.d/plumewise.fish", "fish_add_path");
    // Recorded in the receipt but never created: a completion file that is already gone is neither
    // an error nor a line in the report.
    const fs::path completion = dir_.path() / "completions/plumewise";
    // The kinds of edit are treated differently. Other programs in the same bin dir may depend on
    // the env file and the profile line, so these are only reported as kept, while the fish file
    // bears this application's name and is deleted.
    receipt_.modified_path = {EnvFileEdit{env}, RcLineEdit{profile, ". \"" + env.string() + "\""}, FishConfEdit{fish}};
    receipt_.completions = {completion};
    write();
    EXPECT_THAT(uninstall(), ElementsAre("removed " + fish.string(), "removed " + receipt_file().string(),
                                         "removed " + binary_.string(),
                                         "kept " + env.string() + " (shared with other apps using this bin dir)",
                                         "kept " + profile.string() + ": `. \"" + env.string() +
                                             "\"` (shared with other apps using this bin dir)",
                                         "plumewise uninstalled"));
    EXPECT_TRUE(fs::exists(env));
    EXPECT_EQ(testing::read_file(profile), ". env\n");
    // The folder that held the receipt goes as well, not just the file.
    EXPECT_FALSE(fs::exists(receipt_file().parent_path()));
    EXPECT_THAT(deletion_.asked, IsEmpty());
}

TEST_F(SelfUninstallTest, AFailedRemovalEndsTheRunAndTheNextRunContinues) {
    const fs::path prev = dir_.write("bin/plumewise.prev", "old");
    // The kept copy is removed before the receipt, so a failure here leaves the receipt in place,
    // and the next run needs it to find the install.
    files_.undeletable = {prev};
    EXPECT_EQ(failure_text([&] { uninstall(); }), "SI006: cannot remove " + prev.string() + ": Device or resource busy");
    EXPECT_TRUE(fs::exists(receipt_file()));
    EXPECT_TRUE(fs::exists(binary_));
    // The lock is released on failure too; it would otherwise name this live process and block the
    // retry below.
    EXPECT_FALSE(fs::exists(bin() / ".plumewise.lock"));
    files_.undeletable.clear();
    EXPECT_THAT(uninstall(), ElementsAre("removed " + prev.string(), "removed " + receipt_file().string(),
                                         "removed " + binary_.string(), "plumewise uninstalled"));
    // A third run finds no receipt, which shows that the second one finished the work.
    EXPECT_THAT(failure_text([&] { uninstall(); }), ::testing::StartsWith("SI004: no install receipt at "));
}

TEST_F(SelfUninstallTest, ALockHeldByARunningUpdateRefusesBeforeAnythingGoes) {
    std::ofstream(bin() / ".plumewise.lock") << ::getpid() << "\n";
    EXPECT_THAT(failure_text([&] { uninstall(); }), ::testing::StartsWith("SI011: "));
    EXPECT_TRUE(fs::exists(binary_));
    EXPECT_TRUE(fs::exists(receipt_file()));
    // The refused run must not remove a lock it did not take, or the update that holds it would
    // lose its protection.
    EXPECT_TRUE(fs::exists(bin() / ".plumewise.lock"));
}

TEST_F(SelfUninstallTest, PurgeAnnouncesBeforeTheReceiptAndDeletesAfterIt) {
    dir_.write("config/plumewise/config.toml", "x");
    dir_.write("data/plumewise/quarantine/item/record.json", "{}");
    // A purge is reported twice: "purging" goes through the callback during the run, and "purged"
    // stands in the returned lines after the receipt and the binary.
    const std::vector<std::string> lines = uninstall(true);
    EXPECT_THAT(announced_, ElementsAre("purging " + (dir_.path() / "config/plumewise").string(),
                                        "purging " + (dir_.path() / "data/plumewise").string()));
    EXPECT_THAT(lines, ElementsAre("removed " + receipt_file().string(), "removed " + binary_.string(),
                                   "purged " + (dir_.path() / "config/plumewise").string(),
                                   "purged " + (dir_.path() / "data/plumewise").string(), "plumewise uninstalled"));
    EXPECT_FALSE(fs::exists(dir_.path() / "data/plumewise"));

    // The first run removed the receipt, so this one ends with SI004. The configuration folder is
    // announced but still exists afterwards, which places the announcement before the receipt
    // check and the deletion after it. The data folder is already gone and is not announced.
    dir_.write("config/plumewise/config.toml", "x");
    EXPECT_THAT(failure_text([&] { uninstall(true); }), ::testing::StartsWith("SI004: "));
    EXPECT_THAT(announced_, ElementsAre("purging " + (dir_.path() / "config/plumewise").string()));
    EXPECT_TRUE(fs::exists(dir_.path() / "config/plumewise/config.toml"));
}

TEST_F(SelfUninstallTest, OnWindowsTheUserPathEntryGoesOnlyWhenNoOtherProgramLivesThere) {
    // The constructor wrote the Linux binary into the same bin folder, and this test depends on
    // exactly which programs live there.
    fs::remove(binary_);
    set_up(foundation::platform::Platform::Windows);
    // The uninstall now runs from the file it has to remove. Windows does not delete the file of a
    // running process, which leads to the deletion request checked at the end.
    context_.current_exe = binary_;
    receipt_.modified_path = {WindowsUserPathEdit{.key = "Environment", .entry = bin().string()}};
    receipt_.apps_and_features = kApps;
    write();
    registry_.keys[kApps];
    registry_.keys["Environment"];
    // A false result means success. Filling the Path is itself a write with a broadcast, so both
    // records are cleared next and the checks below count only what the uninstall does.
    ASSERT_FALSE(write_user_path(registry_, broadcast_, "Environment", {"C:\\tools", bin().string()}));
    registry_.writes.clear();
    broadcast_.writes_before.clear();

    // A second program in the bin folder still needs the Path entry, so the entry is kept and the
    // registry's Path is not written at all.
    const fs::path other = dir_.write("bin/other.exe", "");
    const std::vector<std::string> kept = uninstall();
    EXPECT_THAT(kept, ::testing::Contains("kept user Path entry " + bin().string() + " (other programs still live there)"));
    EXPECT_THAT(registry_.writes, IsEmpty());
    // The first run also asked for the deletion; clearing the record leaves only the second run's
    // request for the last check.
    deletion_.asked.clear();

    // The recorded deletion left the binary on disk, so a new receipt and registry key are enough
    // to have an install to remove again.
    fs::remove(other);
    dir_.write("bin/plumewise.exe.old", "");
    receipt_.apps_and_features = kApps;
    write();
    registry_.keys[kApps];
    // The entry is dealt with after the receipt and the binary are gone, so a refusal by the
    // registry becomes a "kept" line and does not fail the run.
    registry_.fail_delete = true;
    EXPECT_THAT(uninstall(), ElementsAre("removed HKCU\\Environment\\Path: " + bin().string(),
                                         "removed " + (bin() / "plumewise.exe.old").string(),
                                         "removed " + receipt_file().string(), "removed " + binary_.string(),
                                         "kept Apps & Features entry HKCU\\" + std::string(kApps) +
                                             " (Permission denied)",
                                         "the binary is deleted as soon as this process exits", "plumewise uninstalled"));
    EXPECT_THAT(registry_.writes, ElementsAre("Path"));
    // One broadcast, sent after one write: the change is in the registry before other programs are
    // told of it.
    EXPECT_THAT(broadcast_.writes_before, ElementsAre(1u));
    // Only this application's folder is cut from the Path; the neighbouring entry stays.
    EXPECT_EQ(read_user_path(registry_, "Environment"), std::vector<std::string>{"C:\\tools"});
    EXPECT_THAT(deletion_.asked, ElementsAre(binary_));
}

}  // namespace
}  // namespace plumewise::framework::self_install
