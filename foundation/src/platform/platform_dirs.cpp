/*
 * Works out the per-user config, cache and data directories from a captured copy of the
 * environment. Each public lookup passes its own variable and folder names to per_user_dir, which
 * picks the rule for the snapshot's platform and reads variables through absolute_variable.
 * Because the platform is part of the snapshot, the rules of one system can be run on a build for
 * another. A missing, empty or relative variable counts as not set, and no step looks at the disk,
 * so a returned directory need not exist.
 */
#include "plumewise/foundation/platform/platform_dirs.hpp"

#include <cctype>

#ifdef _WIN32
#include <stdlib.h>
#define PLUMEWISE_ENVIRON _environ
#else
extern char** environ;
#define PLUMEWISE_ENVIRON environ
#endif

namespace plumewise::foundation::platform {

namespace fs = std::filesystem;

namespace {

constexpr Platform kBuildPlatform =
#if defined(_WIN32)
    Platform::Windows;
#elif defined(__APPLE__)
    Platform::MacOs;
#else
    Platform::Linux;
#endif

bool is_separator(char c, Platform platform) { return c == '/' || (platform == Platform::Windows && c == '\\'); }

// Lexical, so that Windows paths are judged the same on every build platform: a drive letter
// with a separator ("C:\"), or a UNC name ("\\server\share").
bool is_absolute(std::string_view text, Platform platform) {
    if (platform != Platform::Windows) return !text.empty() && text.front() == '/';
    // "C:\data" passes but "C:data" does not, since that is relative to the drive's current
    // directory. The size test must come first to keep the indexing in range, and the cast keeps
    // isalpha defined for bytes above 127.
    const bool drive = text.size() >= 3 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':' &&
                       is_separator(text[2], platform);
    const bool unc = text.size() >= 3 && is_separator(text[0], platform) && is_separator(text[1], platform) &&
                     !is_separator(text[2], platform);
    return drive || unc;
}

}  // namespace

EnvironmentSnapshot EnvironmentSnapshot::current() {
    EnvironmentSnapshot snapshot{.platform = kBuildPlatform, .variables = {}};
    for (char** entry = PLUMEWISE_ENVIRON; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const std::size_t equals = text.find('=');
        // Windows keeps per-drive directories in entries that begin with '=', which have no usable
        // name.
        if (equals == std::string_view::npos || equals == 0) continue;
        // Only the first '=' splits, so "A=b=c" stores "b=c" under "A".
        snapshot.variables.emplace(text.substr(0, equals), text.substr(equals + 1));
    }
    return snapshot;
}

std::optional<std::string> EnvironmentSnapshot::get(std::string_view name) const {
    const auto found = variables.find(std::string(name));
    // An empty variable reads as unset, so callers fall back instead of building a path from
    // nothing.
    if (found == variables.end() || found->second.empty()) return std::nullopt;
    return found->second;
}

std::optional<fs::path> PlatformDirs::absolute_variable(std::string_view name) const {
    const std::optional<std::string> value = environment_.get(name);
    if (!value || !is_absolute(*value, environment_.platform)) return std::nullopt;
    return fs::path(*value);
}

std::optional<fs::path> PlatformDirs::per_user_dir(const FolderConvention& convention) const {
    switch (environment_.platform) {
        case Platform::Windows:
            return absolute_variable(convention.windows_variable);
        case Platform::MacOs:
            if (auto home = absolute_variable("HOME")) return *home / "Library" / convention.macos_library_folder;
            return std::nullopt;
        case Platform::Linux:
            // The XDG value is the whole directory, while HOME still needs the folder: with
            // HOME=/home/u and ".config" the result is /home/u/.config. A relative XDG value is
            // passed over in favour of HOME.
            if (auto xdg = absolute_variable(convention.xdg_variable)) return xdg;
            if (auto home = absolute_variable("HOME")) return *home / convention.xdg_home_folder;
            return std::nullopt;
    }
    return std::nullopt;
}

std::optional<fs::path> PlatformDirs::config_dir() const {
    return per_user_dir({.windows_variable = "APPDATA",
                         .macos_library_folder = "Application Support",
                         .xdg_variable = "XDG_CONFIG_HOME",
                         .xdg_home_folder = ".config"});
}

std::optional<fs::path> PlatformDirs::cache_dir() const {
    return per_user_dir({.windows_variable = "LOCALAPPDATA",
                         .macos_library_folder = "Caches",
                         .xdg_variable = "XDG_CACHE_HOME",
                         .xdg_home_folder = ".cache"});
}

std::optional<fs::path> PlatformDirs::data_dir() const {
    return per_user_dir({.windows_variable = "LOCALAPPDATA",
                         .macos_library_folder = "Application Support",
                         .xdg_variable = "XDG_DATA_HOME",
                         .xdg_home_folder = ".local/share"});
}

}  // namespace plumewise::foundation::platform
