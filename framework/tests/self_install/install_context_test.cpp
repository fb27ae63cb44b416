/*
 * Checks how a SelfInstallContext is derived from facts about the process. facts_with supplies
 * made-up variables, account home and platform, so context_from_facts can be tested for Linux and
 * Windows alike on one machine. Only the last test asks the running process, through
 * locate_running_exe.
 */
#include "plumewise/framework/self_install/install_context.hpp"

#include <gtest/gtest.h>

#include "plumewise/framework/self_install/install_probes.hpp"
#include "plumewise/testing/program_run.hpp"

namespace plumewise::framework::self_install {
namespace {

namespace fs = std::filesystem;

// The superuser flag is set in every case, so that the Windows test can show it being dropped
// there.
ProcessFacts facts_with(std::map<std::string, std::string> variables, std::optional<fs::path> account_home = std::nullopt,
                        foundation::platform::Platform platform = foundation::platform::Platform::Linux) {
    return {.current_exe = "/b/plumewise",
            .environment = {.platform = platform, .variables = std::move(variables)},
            .stdout_is_terminal = true,
            .running_as_superuser = true,
            .account_home = std::move(account_home)};
}

TEST(ContextFromFacts, FindsTheFoldersByTheXdgRules) {
    // XDG_DATA_HOME is absolute and is used as it stands; XDG_CONFIG_HOME is unset, so .config
    // under HOME takes its place.
    const SelfInstallContext context =
        context_from_facts("plumewise", "1.4.0", facts_with({{"HOME", "/home/ann"}, {"XDG_DATA_HOME", "/data"}}));
    EXPECT_EQ(receipt_path(context), fs::path("/data/plumewise/install-receipt.json"));
    EXPECT_EQ(context.data_dir, fs::path("/data"));
    EXPECT_EQ(context.config_dir, fs::path("/home/ann/.config"));
    EXPECT_EQ(context.self_command, "plumewise self");
    EXPECT_TRUE(context.running_as_superuser);
    EXPECT_EQ(context.system_bin_dir, fs::path("/usr/local/bin"));

    // The XDG rules have relative paths ignored, so "data" gives way to .local/share under HOME.
    const SelfInstallContext relative = context_from_facts(
        "plumewise", "1.4.0", facts_with({{"HOME", "/home/ann"}, {"XDG_DATA_HOME", "data"}, {"XDG_CONFIG_HOME", "/c"}}));
    EXPECT_EQ(relative.local_data_dir, fs::path("/home/ann/.local/share"));
    EXPECT_EQ(relative.config_dir, fs::path("/c"));
}

TEST(ContextFromFacts, FallsBackOnTheAccountsHomeAndRecordsAbsentFolders) {
    // An empty HOME counts as unset, which lets the account's home step in.
    const SelfInstallContext account = context_from_facts("plumewise", "1.4.0", facts_with({{"HOME", ""}}, "/home/acct"));
    EXPECT_EQ(account.home_dir, fs::path("/home/acct"));
    EXPECT_EQ(account.local_data_dir, fs::path("/home/acct/.local/share"));

    // With no home from either source the folders stay empty optionals, and so do the paths built
    // on them; nothing falls back on the current folder.
    const SelfInstallContext none = context_from_facts("plumewise", "1.4.0", facts_with({}));
    EXPECT_EQ(none.home_dir, std::nullopt);
    EXPECT_EQ(receipt_path(none), std::nullopt);
    EXPECT_EQ(default_bin_dir(none), std::nullopt);
}

TEST(ContextFromFacts, WindowsFoldersComeFromTheKnownFolderVariables) {
    // The receipt goes under LOCALAPPDATA, while data_dir follows APPDATA.
    const SelfInstallContext context = context_from_facts(
        "plumewise", "1.4.0",
        facts_with({{"USERPROFILE", "C:\\Users\\Ann"}, {"LOCALAPPDATA", "C:\\Users\\Ann\\AppData\\Local"},
                    {"APPDATA", "C:\\Users\\Ann\\AppData\\Roaming"}},
                   std::nullopt, foundation::platform::Platform::Windows));
    EXPECT_EQ(receipt_path(context), fs::path("C:\\Users\\Ann\\AppData\\Local\\plumewise\\install-receipt.json"));
    EXPECT_EQ(context.data_dir, fs::path("C:\\Users\\Ann\\AppData\\Roaming"));
    EXPECT_FALSE(context.running_as_superuser);
    EXPECT_EQ(context.system_bin_dir, fs::path("C:\\Program Files\\plumewise\\bin"));
    // ProgramFiles is unset above, which gives the folder on drive C; here its value replaces that
    // default.
    const SelfInstallContext elsewhere = context_from_facts(
        "plumewise", "1.4.0", facts_with({{"ProgramFiles", "D:\\Apps"}}, std::nullopt, foundation::platform::Platform::Windows));
    EXPECT_EQ(elsewhere.system_bin_dir, fs::path("D:\\Apps\\plumewise\\bin"));
}

TEST(ContextFromFacts, EnvironmentEntriesThatAreNotUtf8AreMadeReadable) {
    // The bytes FF and FE never occur in UTF-8. Each becomes U+FFFD, written EF BF BD, in names as
    // well as values, so the lookup must use the replaced name.
    const SelfInstallContext context =
        context_from_facts("plumewise", "1.4.0", facts_with({{"A\xff", "b\xfe"}, {"HOME", "/h"}}));
    EXPECT_EQ(context.env("A\xEF\xBF\xBD"), "b\xEF\xBF\xBD");
}

TEST(LocateRunningExe, NamesTheSelfGroupAndTheCompletionCommand) {
    // The namespace goes between the program's name and "self". The completion command leaves the
    // program's name out, and without the flag it is absent.
    const SelfInstallContext context = locate_running_exe(
        {.app_name = "plumewise", .app_version = "1.4.0", .builtin_namespace = {"cli"}, .completion_command = true});
    EXPECT_EQ(context.self_command, "plumewise cli self");
    EXPECT_EQ(context.completion_command, "cli completion");
    // Holds only while this test is built into the program framework_tests.
    EXPECT_EQ(context.current_exe, testing::built_program("framework_tests"));
    EXPECT_FALSE(locate_running_exe({.app_name = "plumewise"}).completion_command);
}

}  // namespace
}  // namespace plumewise::framework::self_install
