/*
 * Checks which per-user folders are chosen for configuration, cache and data on Linux, macOS and
 * Windows. Each table row supplies a platform and a set of variables, and expect_lookup builds a
 * PlatformDirs from them and calls one lookup through a member pointer. Because the environment is
 * passed in, the rows for each system run on one host. The last test alone reads the real process
 * environment.
 */
#include "plumewise/foundation/platform/platform_dirs.hpp"

#include <gtest/gtest.h>

namespace plumewise::foundation::platform {
namespace {

// An expected nullopt means that no folder can be named, which is a valid answer and not an error.
struct DirCase {
    const char* name;
    Platform platform;
    std::map<std::string, std::string> variables;
    std::optional<std::string> expected;
};

using Lookup = std::optional<std::filesystem::path> (PlatformDirs::*)() const;

// Takes the array by reference so that its length N is deduced, and the lookup as a member pointer
// so that three tests share the loop.
template <std::size_t N>
void expect_lookup(const DirCase (&cases)[N], Lookup lookup) {
    for (const DirCase& c : cases) {
        const PlatformDirs dirs(EnvironmentSnapshot{.platform = c.platform, .variables = c.variables});
        const std::optional<std::filesystem::path> found = (dirs.*lookup)();
        // Compares text rather than paths, so backslashes and separators must come back exactly as
        // given.
        EXPECT_EQ(found ? std::optional(found->string()) : std::nullopt, c.expected) << c.name;
    }
}

TEST(PlatformDirs, ConfigDirFollowsThePlatformConvention) {
    // An XDG folder counts only if it is absolute; otherwise HOME decides, and it must be absolute
    // too. "C:Roaming" has a drive but no root, so it is refused, while a network share is
    // accepted.
    const DirCase cases[] = {
        {"XDG folder", Platform::Linux, {{"XDG_CONFIG_HOME", "/xdg"}, {"HOME", "/home/u"}}, "/xdg"},
        {"relative XDG folder is ignored", Platform::Linux, {{"XDG_CONFIG_HOME", "xdg"}, {"HOME", "/home/u"}},
         "/home/u/.config"},
        {"empty XDG folder is ignored", Platform::Linux, {{"XDG_CONFIG_HOME", ""}, {"HOME", "/home/u"}},
         "/home/u/.config"},
        {"no XDG folder and no home", Platform::Linux, {}, std::nullopt},
        {"relative home", Platform::Linux, {{"HOME", "home/u"}}, std::nullopt},
        {"macOS", Platform::MacOs, {{"HOME", "/Users/u"}, {"XDG_CONFIG_HOME", "/xdg"}},
         "/Users/u/Library/Application Support"},
        {"macOS without home", Platform::MacOs, {{"XDG_CONFIG_HOME", "/xdg"}}, std::nullopt},
        {"Windows roaming folder", Platform::Windows, {{"APPDATA", "C:\\Users\\u\\AppData\\Roaming"}},
         "C:\\Users\\u\\AppData\\Roaming"},
        {"Windows network share", Platform::Windows, {{"APPDATA", "\\\\server\\profiles\\u"}},
         "\\\\server\\profiles\\u"},
        {"Windows drive-relative folder", Platform::Windows, {{"APPDATA", "C:Roaming"}}, std::nullopt},
        {"Windows ignores XDG and home", Platform::Windows, {{"XDG_CONFIG_HOME", "/xdg"}, {"HOME", "/home/u"}},
         std::nullopt},
    };
    expect_lookup(cases, &PlatformDirs::config_dir);
}

TEST(PlatformDirs, CacheDirFollowsThePlatformConvention) {
    // Windows takes LOCALAPPDATA here, not the APPDATA used for configuration, and does not fall
    // back to APPDATA when it is missing.
    const DirCase cases[] = {
        {"XDG folder", Platform::Linux, {{"XDG_CACHE_HOME", "/xdg-cache"}, {"HOME", "/home/u"}}, "/xdg-cache"},
        {"relative XDG folder is ignored", Platform::Linux, {{"XDG_CACHE_HOME", "cache"}, {"HOME", "/home/u"}},
         "/home/u/.cache"},
        {"configuration folder is not the cache", Platform::Linux, {{"XDG_CONFIG_HOME", "/xdg"}}, std::nullopt},
        {"macOS", Platform::MacOs, {{"HOME", "/Users/u"}}, "/Users/u/Library/Caches"},
        {"Windows local folder", Platform::Windows,
         {{"LOCALAPPDATA", "C:\\Users\\u\\AppData\\Local"}, {"APPDATA", "C:\\Roaming"}},
         "C:\\Users\\u\\AppData\\Local"},
        {"Windows without a local folder", Platform::Windows, {{"APPDATA", "C:\\Roaming"}}, std::nullopt},
    };
    expect_lookup(cases, &PlatformDirs::cache_dir);
}

TEST(PlatformDirs, DataDirFollowsThePlatformConvention) {
    // On macOS this is the same folder as for configuration; on Windows it is the same local
    // folder as for the cache.
    const DirCase cases[] = {
        {"XDG folder", Platform::Linux, {{"XDG_DATA_HOME", "/xdg-data"}, {"HOME", "/home/u"}}, "/xdg-data"},
        {"relative XDG folder is ignored", Platform::Linux, {{"XDG_DATA_HOME", "data"}, {"HOME", "/home/u"}},
         "/home/u/.local/share"},
        {"no XDG folder and no home", Platform::Linux, {{"XDG_CONFIG_HOME", "/xdg"}}, std::nullopt},
        {"macOS", Platform::MacOs, {{"HOME", "/Users/u"}, {"XDG_DATA_HOME", "/xdg"}},
         "/Users/u/Library/Application Support"},
        {"Windows local folder", Platform::Windows,
         {{"LOCALAPPDATA", "C:\\Users\\u\\AppData\\Local"}, {"XDG_DATA_HOME", "/xdg"}},
         "C:\\Users\\u\\AppData\\Local"},
    };
    expect_lookup(cases, &PlatformDirs::data_dir);
}

TEST(PlatformDirs, CurrentSnapshotReadsThisProcess) {
    ::setenv("PLUMEWISE_SNAPSHOT_PROBE", "a=b", 1);
    // Must be taken between setenv and unsetenv, since it captures the variables of that moment.
    const EnvironmentSnapshot snapshot = EnvironmentSnapshot::current();
    // The value itself contains "=", so an entry has to be split at its first "=" only: "a=b" must
    // not become "a".
    EXPECT_EQ(snapshot.get("PLUMEWISE_SNAPSHOT_PROBE"), "a=b");
    ::unsetenv("PLUMEWISE_SNAPSHOT_PROBE");
}

}  // namespace
}  // namespace plumewise::foundation::platform
