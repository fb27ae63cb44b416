/*
 * Installs a small shell script as if it were the running program and checks the files, report,
 * notes and receipt that install_ops leaves in a scratch directory. File creation goes through a
 * fake that can be told to fail, and the Windows tests add a registry in memory and a broadcast
 * fake. The platform is a field of the context, so Windows behaviour is exercised with ordinary
 * host paths. Problems that do not stop an install appear as notes in the report, while the others
 * are thrown as SelfInstallError. Several tests install twice, because the second run has to merge
 * with the receipt of the first.
 */
#include "plumewise/framework/self_install/install_ops.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "faulty_file_ops.hpp"
#include "memory_registry.hpp"
#include "plumewise/framework/self_install/install_probes.hpp"
#include "plumewise/framework/self_install/self_install_error.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::framework::self_install {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The running "binary" is a script that prints completions for `cli completion <shell>`.
constexpr const char* kBinary =
    "#!/bin/sh\n"
    "[ \"$1 $2\" = 'cli completion' ] || exit 9\n"
    "[ \"$3\" = fish ] && exit 4\n"
    "echo \"complete for $3\"\n";

// Each test gets a fresh fixture, so it can change context_, settings_ and files_ freely before it
// calls install_ops.
class InstallOpsTest : public ::testing::Test {
protected:
    InstallOpsTest() {
        context_.app_name = "plumewise";
        context_.app_version = "1.4.0";
        context_.current_exe = dir_.write("download/plumewise", kBinary);
        // The installed copy is executed to print completions, so the script needs its execute
        // bits.
        fs::permissions(context_.current_exe, fs::perms(0755));
        context_.self_command = "plumewise cli self";
        context_.completion_command = "cli completion";
        context_.home_dir = dir_.path() / "home";
        context_.local_data_dir = dir_.path() / "home/.local/share";
        // The variable and local_data_dir name the same scratch folder, so the completions land
        // below it and not in the real home.
        context_.environment.variables = {{"XDG_DATA_HOME", (dir_.path() / "home/.local/share").string()},
                                          {"CI", "1"}};
        context_.system_bin_dir = dir_.path() / "usr/local/bin";
        settings_.shell_completions = true;
        // The seams hold a pointer to files_, so an error set on files_ later in a test affects
        // the next install.
        seams_.files = &files_;
    }

    // Returns an empty string when the install succeeds, otherwise the code and message joined, as
    // in "SI006: cannot write to ...". Another exception type is not caught and fails the test.
    std::string failure(const InstallOptions& options) {
        try {
            install_ops(context_, settings_, options, seams_);
            return "";
        } catch (const SelfInstallError& error) {
            return std::string(error.code()) + ": " + error.what();
        }
    }

    testing::ScratchDir dir_;
    SelfInstallContext context_;
    SelfInstallSettings settings_{.source = HttpReleaseSource{.base_url = "https://example.test/v", .latest_url = {}},
                                  .tag_prefix = "v",
                                  .asset_template = "{app}-{target}.{ext}"};
    test::FaultyFileOps files_;
    InstallSeams seams_;
};

TEST_F(InstallOpsTest, WritesTheCompletionsTheInstalledBinaryPrints) {
    fs::create_directories(dir_.path() / "home/.config/fish");
    // The empty options select the default bin folder and a per-user install.
    const InstallReport report = install_ops(context_, settings_, {}, seams_);
    const fs::path bash = dir_.path() / "home/.local/share/bash-completion/completions/plumewise";
    EXPECT_THAT(report.completions, ElementsAre(bash));
    EXPECT_EQ(testing::read_file(bash), "complete for bash\n");
    // The script exits with 4 for fish. That costs the fish file and adds a note, but the install
    // itself succeeds and the bash file is still written.
    EXPECT_THAT(report.notes, ElementsAre("fish completions not written: completion command exited with exit code: 4"));
    const std::vector<std::string> lines = install_report_lines(context_, report);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "completions: " + bash.string()), lines.end());
    EXPECT_TRUE(std::none_of(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("hint:"); }));

    // A second install records the file once.
    install_ops(context_, settings_, {}, seams_);
    // The receipt is merged on a repeated install; appending blindly would list the bash path
    // twice.
    EXPECT_THAT(read_install_receipt(*receipt_path(context_))->completions, ElementsAre(bash));
}

TEST_F(InstallOpsTest, ThePreviousVersionIsKeptOnlyWhileItsBinaryIs) {
    settings_.shell_completions = false;
    const InstallReport first = install_ops(context_, settings_, {}, seams_);
    // Rewrites the receipt of a finished install to look as if an update from 1.3.0 had happened
    // on another channel. The next install has to decide which of these values to carry over.
    InstallReceipt receipt = *read_install_receipt(*receipt_path(context_));
    receipt.previous_version = "1.3.0";
    receipt.channel = "latest";
    write_install_receipt(receipt, *receipt_path(context_));
    // The old binary lies beside the installed one under the same name plus .prev. Its content is
    // irrelevant here; its existence is what keeps previous_version.
    dir_.write("home/.local/bin/plumewise.prev", "old");
    install_ops(context_, settings_, {}, seams_);
    receipt = *read_install_receipt(*receipt_path(context_));
    EXPECT_EQ(receipt.previous_version, "1.3.0");
    EXPECT_EQ(receipt.channel, "latest");
    // With the .prev file gone there is nothing left to go back to, so the next install must drop
    // previous_version although the old receipt still has it.
    fs::remove(first.binary_path.string() + ".prev");
    install_ops(context_, settings_, {}, seams_);
    EXPECT_EQ(read_install_receipt(*receipt_path(context_))->previous_version, std::nullopt);
}

TEST_F(InstallOpsTest, CompletionsNeedTheCompletionCommand) {
    // Completions stay enabled in the settings, but there is no command to ask for them. The
    // install reports this as a note and does not fail.
    context_.completion_command.reset();
    const InstallReport report = install_ops(context_, settings_, {}, seams_);
    EXPECT_THAT(report.completions, IsEmpty());
    EXPECT_THAT(report.notes, ElementsAre("completions are enabled but the completion command is disabled"));
}

TEST_F(InstallOpsTest, SystemNeedsAWritableSystemFolder) {
    // Makes the fake refuse to create files, which is how the install learns that the system
    // folder is not writable.
    files_.create_new_error = std::make_error_code(std::errc::permission_denied);
    // The suggested command repeats the options of the failed call, so --from must reappear in it.
    // Plain values are put in double quotes.
    EXPECT_EQ(failure({.from = "rel.tar.gz", .system = true}),
              "SI001: " + context_.system_bin_dir.string() + " is not writable by this user; run: sudo \"" +
                  context_.current_exe.string() + "\" cli self install --system --from \"rel.tar.gz\"");
    // More rights would not help against a full disk, so this error gets another code and no sudo
    // line.
    files_.create_new_error = std::make_error_code(std::errc::no_space_on_device);
    EXPECT_EQ(failure({.system = true}),
              "SI006: cannot write to " + context_.system_bin_dir.string() + ": No space left on device");
    files_.create_new_error = std::make_error_code(std::errc::permission_denied);
    // A dollar sign would be expanded inside double quotes, so such values get single quotes, and
    // a single quote within them is written as '\'' : it's $HOME becomes 'it'\''s $HOME'. No file
    // of this name exists, and the write error is reported before that matters.
    context_.current_exe = dir_.path() / "it's $HOME";
    EXPECT_EQ(failure({.from = "a$b.tar.gz", .system = true}),
              "SI001: " + context_.system_bin_dir.string() + " is not writable by this user; run: sudo '" +
                  dir_.path().string() + "/it'\\''s $HOME' cli self install --system --from 'a$b.tar.gz'");
    // The install that follows succeeds and has to copy a real file, so the context goes back to
    // the script.
    context_.current_exe = dir_.path() / "download/plumewise";
    files_.create_new_error.clear();
    const InstallReport report = install_ops(context_, settings_, {.system = true}, seams_);
    EXPECT_EQ(report.binary_path, context_.system_bin_dir / "plumewise");
    // A system install writes no completions, even though the settings still enable them.
    EXPECT_THAT(report.completions, IsEmpty());
    EXPECT_TRUE(read_install_receipt(*receipt_path(context_))->system);
}

TEST_F(InstallOpsTest, TheElevationLineOnWindowsIsForPowerShell) {
    // Switches just the platform field; the folders remain host paths, which is why the expected
    // text mixes both styles.
    context_.environment.platform = foundation::platform::Platform::Windows;
    files_.create_new_error = std::make_error_code(std::errc::permission_denied);
    // PowerShell escapes a single quote by doubling it, so A$'s becomes A$''s. The argument list
    // is one single-quoted string, so the quote in it's.zip is doubled there too, inside the
    // double quotes around the file name.
    context_.current_exe = "C:\\A$'s\\plumewise.exe";
    EXPECT_EQ(failure({.from = "it's.zip", .system = true}),
              "SI001: " + context_.system_bin_dir.string() +
                  " is not writable by this user; run: Start-Process -Verb RunAs -FilePath 'C:\\A$''s\\plumewise.exe' "
                  "-ArgumentList 'cli self install --system --from \"it''s.zip\"' (in PowerShell)");
    // A path without special characters is put in double quotes, while the argument list keeps its
    // single quotes.
    context_.current_exe = dir_.path() / "download/plumewise";
    EXPECT_EQ(failure({.system = true}),
              "SI001: " + context_.system_bin_dir.string() +
                  " is not writable by this user; run: Start-Process -Verb RunAs -FilePath \"" +
                  context_.current_exe.string() +
                  "\" -ArgumentList 'cli self install --system' (in PowerShell)");
}

// Windows on the fakes: the user Path and the Apps & Features entry.
class WindowsInstallOpsTest : public InstallOpsTest {
protected:
    // Runs after the base constructor, so it adjusts a context that is already filled: CI is
    // removed again and the program gets its Windows name.
    WindowsInstallOpsTest() {
        context_.environment.platform = foundation::platform::Platform::Windows;
        context_.environment.variables.erase("CI");
        context_.stdout_is_terminal = true;
        // The rename must come before the assignment below, because it reads the old path from
        // current_exe.
        fs::rename(context_.current_exe, dir_.path() / "download/plumewise.exe");
        context_.current_exe = dir_.path() / "download/plumewise.exe";
        settings_.apps_and_features = true;
        settings_.shell_completions = false;
        seams_.registry = &registry_;
        seams_.broadcast = &broadcast_;
        // Indexing the map creates the key without values, so the user Path edit finds an
        // Environment key that has no Path yet.
        registry_.keys["Environment"];
    }

    std::string bin() const { return (dir_.path() / "bin").string(); }

    test::MemoryRegistry registry_;
    // Constructed from registry_, so it has to be declared after it.
    test::CountingBroadcast broadcast_{registry_};
    const std::string key_ = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\plumewise";
};

TEST_F(WindowsInstallOpsTest, RecordsTheUserPathAndTheAppsAndFeaturesEntry) {
    // The expected Publisher, acme, is the part of the repo name before the slash, hence a GitHub
    // source instead of the HTTP one.
    settings_.source = GithubReleaseSource{.repo = "acme/plumewise", .api_base = {}};
    install_ops(context_, settings_, {.bin_dir = dir_.path() / "bin"}, seams_);
    const std::string exe = bin() + "/plumewise.exe";
    // Compares the whole map, so a missing or additional string value fails. The program path in
    // UninstallString is quoted so that a folder with spaces stays one argument.
    EXPECT_THAT(registry_.strings[key_],
                (std::map<std::string, std::string>{{"DisplayName", "plumewise"},
                                                    {"DisplayVersion", "1.4.0"},
                                                    {"Publisher", "acme"},
                                                    {"DisplayIcon", exe},
                                                    {"UninstallString", "\"" + exe + "\" cli self uninstall"},
                                                    {"InstallLocation", bin()}}));
    // The user Path is written before the entry. The string values of the entry are kept in
    // strings and do not show up in this list.
    EXPECT_THAT(registry_.writes, ElementsAre("Path", "NoModify", "NoRepair"));
    // The number 1 as a 32-bit value, lowest byte first.
    EXPECT_EQ(registry_.keys[key_]["NoModify"].data, (std::vector<std::uint8_t>{1, 0, 0, 0}));
    const InstallReceipt receipt = *read_install_receipt(*receipt_path(context_));
    EXPECT_EQ(receipt.apps_and_features, key_);
    EXPECT_THAT(receipt.modified_path, ElementsAre(PathModification(WindowsUserPathEdit{"Environment", bin()})));

    // Again: the Path holds the folder, and the receipt keeps its one record.
    install_ops(context_, settings_, {.bin_dir = dir_.path() / "bin"}, seams_);
    EXPECT_EQ(read_install_receipt(*receipt_path(context_))->modified_path.size(), 1u);
}

TEST_F(WindowsInstallOpsTest, AFailedEntryIsANoteAndAFailedPathEditWritesNoReceipt) {
    // This flag makes the Apps & Features entry fail but leaves the user Path edit working, so the
    // install completes with a note.
    registry_.fail = true;
    const InstallReport report = install_ops(context_, settings_, {.bin_dir = dir_.path() / "bin"}, seams_);
    EXPECT_THAT(report.notes, ElementsAre("no Apps & Features entry: Permission denied"));
    EXPECT_EQ(read_install_receipt(*receipt_path(context_))->apps_and_features, std::nullopt);

    // Removes the receipt of the first install; otherwise its presence would hide whether the
    // failed run wrote one.
    fs::remove(*receipt_path(context_));
    registry_.fail_set = true;
    // A new folder is used so that the install has to edit the user Path again.
    EXPECT_EQ(failure({.bin_dir = dir_.path() / "bin2"}),
              "SI006: cannot add to the user Path " + (dir_.path() / "bin2").string() + ": Permission denied");
    EXPECT_FALSE(fs::exists(*receipt_path(context_)));
    // The binary is put in place before the Path edit, and a failing edit does not take it away.
    EXPECT_TRUE(fs::exists(dir_.path() / "bin2/plumewise.exe"));
}

}  // namespace
}  // namespace plumewise::framework::self_install
