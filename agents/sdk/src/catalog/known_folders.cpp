/*
 * Works out the user's base folders from environment variables, dropping values that are not
 * absolute paths, with the account's recorded home as a fallback for HOME.
 */
#include "plumewise/agents/sdk/catalog/known_folders.hpp"

#include <unistd.h>

#include "plumewise/foundation/platform/account_home.hpp"

namespace plumewise::agents::sdk::catalog {

namespace fs = std::filesystem;

namespace {

// An empty value counts as unset too, because an empty path is not absolute.
std::optional<fs::path> absolute(const std::optional<std::string>& value) {
    if (!value) return std::nullopt;
    fs::path path(*value);
    if (!path.is_absolute()) return std::nullopt;
    return path;
}

}  // namespace

// Takes home from HOME alone, without consulting the account record.
KnownFolders KnownFolders::from(const foundation::platform::EnvironmentSnapshot& environment) {
    return KnownFolders{.home = absolute(environment.get("HOME")),
                        .app_data = absolute(environment.get("APPDATA")),
                        .roaming_config = foundation::platform::PlatformDirs(environment).config_dir()};
}

KnownFolders KnownFolders::current() {
    const foundation::platform::EnvironmentSnapshot environment = foundation::platform::EnvironmentSnapshot::current();
    KnownFolders folders = from(environment);
    // Replaces the HOME-only result of from() with the one that has the fallback.
    folders.home = home_of(environment);
    return folders;
}

std::optional<fs::path> KnownFolders::home_of(const foundation::platform::EnvironmentSnapshot& environment) {
    if (std::optional<fs::path> home = absolute(environment.get("HOME"))) return home;
    // Asked only when HOME is missing or relative; the recorded folder must pass the same absolute
    // check.
    const std::optional<fs::path> recorded = foundation::platform::account_home(::getuid());
    return recorded ? absolute(recorded->string()) : std::nullopt;
}

}  // namespace plumewise::agents::sdk::catalog
