#include "plumewise/agents/sdk/catalog/known_folders.hpp"

#include <pwd.h>
#include <unistd.h>

namespace plumewise::agents::sdk::catalog {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> absolute(const std::optional<std::string>& value) {
    if (!value) return std::nullopt;
    fs::path path(*value);
    if (!path.is_absolute()) return std::nullopt;
    return path;
}

std::optional<fs::path> password_database_home() {
    const passwd* entry = ::getpwuid(::getuid());
    if (entry == nullptr || entry->pw_dir == nullptr) return std::nullopt;
    return absolute(std::string(entry->pw_dir));
}

}  // namespace

KnownFolders KnownFolders::from(const foundation::platform::EnvironmentSnapshot& environment) {
    return KnownFolders{.home = absolute(environment.get("HOME")),
                        .app_data = absolute(environment.get("APPDATA")),
                        .roaming_config = foundation::platform::PlatformDirs(environment).config_dir()};
}

KnownFolders KnownFolders::current() {
    KnownFolders folders = from(foundation::platform::EnvironmentSnapshot::current());
    if (!folders.home) folders.home = password_database_home();
    return folders;
}

}  // namespace plumewise::agents::sdk::catalog
