/*
 * Checks the questions an install asks about its surroundings: which folders PATH holds, whether
 * two paths mean the same place, where binaries go by default, and which package manager owns a
 * program. Platform rules follow an argument or the context instead of the host, so Windows paths
 * are judged on Linux as well. Most inputs are plain strings that need not exist; scratch
 * directories come in where symbolic links matter.
 */
#include "plumewise/framework/self_install/install_probes.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::framework::self_install {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

// Fills just the fields these probes are tested with. Leaving out home means that no home folder
// is known, which one of the cases below depends on.
SelfInstallContext context_on(foundation::platform::Platform platform, std::map<std::string, std::string> variables,
                              std::optional<fs::path> home = std::nullopt) {
    SelfInstallContext context;
    context.app_name = "plumewise";
    context.environment = {.platform = platform, .variables = std::move(variables)};
    context.home_dir = std::move(home);
    return context;
}

TEST(PathEntries, SplitByThePlatformsRules) {
    // The text splits at semicolons into five pieces, three of them empty. Empty pieces are
    // dropped, while the repeated folder stays, so two entries remain. The variable is found
    // although it is spelled Path.
    EXPECT_THAT(path_entries(context_on(foundation::platform::Platform::Windows, {{"Path", ";C:\\Tools;;C:\\Tools;"}})),
                ElementsAre(fs::path("C:\\Tools"), fs::path("C:\\Tools")));
    // Variable names are case-sensitive here, so Path is not PATH and the result is empty.
    EXPECT_THAT(path_entries(context_on(foundation::platform::Platform::Linux, {{"Path", "/a"}})), ElementsAre());
    // Quotes have no meaning in a Linux PATH and stay part of the entry, as does the space.
    EXPECT_THAT(path_entries(context_on(foundation::platform::Platform::Linux, {{"PATH", "/a::\"/b c\":/a"}})),
                ElementsAre(fs::path("/a"), fs::path("\"/b c\""), fs::path("/a")));
}

TEST(SamePath, ComparesByTheRulesOfThePlatform) {
    struct Case {
        const char* a;
        const char* b;
        foundation::platform::Platform platform;
        bool same;
    };
    const std::vector<Case> cases = {
        {"C:/Users/Ann/.local/bin/", "c:\\users\\ann\\.local\\bin", foundation::platform::Platform::Windows, true},
        {"\\\\?\\C:\\X", "C:\\X", foundation::platform::Platform::Windows, true},
        {"C:\\X", "C:\\Y", foundation::platform::Platform::Windows, false},
        {"/nowhere//a/b/", "/nowhere/a/b", foundation::platform::Platform::Linux, true},
        {"/nowhere/A", "/nowhere/a", foundation::platform::Platform::Linux, false},
    };
    for (const Case& c : cases) EXPECT_EQ(same_path(c.a, c.b, c.platform), c.same) << c.a << " vs " << c.b;

    testing::ScratchDir dir;
    const fs::path file = dir.write("bin/plumewise", "x");
    // For paths that exist, links are followed: link leads to bin/plumewise, and
    // bin/../bin/plumewise reduces to the same file.
    fs::create_symlink(file, dir.path() / "link");
    EXPECT_TRUE(same_path(dir.path() / "link", dir.path() / "bin/../bin/plumewise", foundation::platform::Platform::Linux));
}

TEST(IsOnPath, FindsTheFolderBySamePath) {
    // The entry differs from the first folder asked for in case, slashes and its trailing
    // backslash, so comparing the text would not find it.
    const SelfInstallContext context = context_on(foundation::platform::Platform::Windows, {{"PATH", "C:\\Tools;C:\\Users\\Ann\\.local\\bin\\"}});
    EXPECT_TRUE(is_on_path(context, "c:/users/ann/.local/bin"));
    EXPECT_FALSE(is_on_path(context, "C:\\Other"));
}

TEST(DefaultBinDir, PrefersAnAbsoluteXdgBinHomeOffWindows) {
    EXPECT_EQ(default_bin_dir(context_on(foundation::platform::Platform::Linux, {{"XDG_BIN_HOME", "/opt/bin"}}, "/home/ann")), "/opt/bin");
    // A relative value is ignored, not resolved against the working directory, and the home folder
    // decides.
    EXPECT_EQ(default_bin_dir(context_on(foundation::platform::Platform::Linux, {{"XDG_BIN_HOME", "bin"}}, "/home/ann")), "/home/ann/.local/bin");
    // With neither an absolute value nor a home there is no default, and the caller has to handle
    // the empty result.
    EXPECT_EQ(default_bin_dir(context_on(foundation::platform::Platform::Linux, {{"XDG_BIN_HOME", "bin"}})), std::nullopt);
    // Windows ignores the variable even when it is absolute. The expected backslashes show that
    // the parts are joined by the platform in the context, not by the separator of the host.
    EXPECT_EQ(default_bin_dir(context_on(foundation::platform::Platform::Windows, {{"XDG_BIN_HOME", "C:\\bin"}}, "C:\\Users\\Ann")),
              fs::path("C:\\Users\\Ann\\.local\\bin"));
}

TEST(ExeFileName, CarriesTheWindowsSuffixOnlyThere) {
    EXPECT_EQ(exe_file_name("plumewise", foundation::platform::Platform::Windows), "plumewise.exe");
    EXPECT_EQ(exe_file_name("plumewise", foundation::platform::Platform::Linux), "plumewise");
    // This takes no platform argument and describes the build itself, so the expectation holds
    // just for an x86-64 Linux build with glibc.
    EXPECT_EQ(target_triple(), "x86_64-unknown-linux-gnu");
}

TEST(DetectInstallMethod, RecognisesPackageManagerFolders) {
    // Folder names are recognised with either separator, whatever the host. Where two managers
    // match, as in scoop/apps/x/.cargo/bin, Scoop wins over Cargo.
    const std::vector<std::pair<fs::path, std::optional<InstallMethod>>> cases = {
        {"C:\\Users\\Ann\\scoop\\shims\\plumewise.exe", InstallMethod::Scoop},
        {"C:\\Users\\Ann\\.cargo\\bin\\plumewise.exe", InstallMethod::Cargo},
        {"C:\\Program Files\\WinGet\\Links\\plumewise.exe", InstallMethod::Winget},
        {"C:\\Users\\Ann\\.local\\bin\\plumewise.exe", std::nullopt},
        {"/home/ann/scoop/apps/x/.cargo/bin/plumewise", InstallMethod::Scoop},
        {"/home/linuxbrew/.linuxbrew/bin/plumewise", InstallMethod::Homebrew},
        {"/usr/local/Cellar/plumewise/1.0/bin/plumewise", InstallMethod::Homebrew},
        {"/opt/homebrew/bin/plumewise", InstallMethod::Homebrew},
        {"/home/ann/.local/bin/plumewise", std::nullopt},
    };
    for (const auto& [path, method] : cases) EXPECT_EQ(detect_install_method(path), method) << path;
}

TEST(DetectInstallMethod, UsesTheGivenPathWhenTheCanonicalOneMatchesNothing) {
    testing::ScratchDir dir;
    const fs::path real = dir.write("real/plumewise", "x");
    fs::create_directories(dir.path() / "scoop/shims");
    fs::create_symlink(real, dir.path() / "scoop/shims/plumewise");
    // The link resolves to real/plumewise, which matches nothing, so the path as given is tried
    // next and its scoop folder decides.
    EXPECT_EQ(detect_install_method(dir.path() / "scoop/shims/plumewise"), InstallMethod::Scoop);

    fs::create_directories(dir.path() / "elsewhere");
    // This link reaches the real file through the Scoop link. Resolving jumps straight to the end
    // of the chain and the given path lies in elsewhere, so the Scoop folder in between goes
    // unnoticed.
    fs::create_symlink(dir.path() / "scoop/shims/plumewise", dir.path() / "elsewhere/plumewise");
    EXPECT_EQ(detect_install_method(dir.path() / "elsewhere/plumewise"), std::nullopt);
}

TEST(PackageManagerHint, NamesUpgradeAndRemovalForPackageManagersOnly) {
    EXPECT_EQ(package_manager_hint(InstallMethod::Homebrew, "plumewise"),
              "brew upgrade plumewise  (remove: brew uninstall plumewise)");
    EXPECT_EQ(package_manager_hint(InstallMethod::Cargo, "plumewise"),
              "cargo install plumewise --force  (remove: cargo uninstall plumewise)");
    // Gives the upgrade command alone, without the removal part that package_manager_hint appends.
    EXPECT_EQ(upgrade_hint(InstallMethod::Winget, "plumewise"), "winget upgrade plumewise");
    // No package manager owns a program installed in these ways, so both functions return an empty
    // optional instead of an empty text.
    for (const InstallMethod method :
         {InstallMethod::SelfInstall, InstallMethod::Script, InstallMethod::Unmanaged, InstallMethod::Unknown}) {
        EXPECT_EQ(package_manager_hint(method, "plumewise"), std::nullopt);
        EXPECT_EQ(upgrade_hint(method, "plumewise"), std::nullopt);
    }
}

}  // namespace
}  // namespace plumewise::framework::self_install
