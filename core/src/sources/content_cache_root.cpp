/*
 * Picks the folder of the content cache from a snapshot of the environment. An explicit setting
 * wins, then a "plumewise" folder inside the platform's per-user cache folder, and a configuration
 * error is thrown when neither can be found.
 */
#include "plumewise/core/sources/content_cache_root.hpp"

#include <optional>
#include <string>

#include "plumewise/core/errors.hpp"
#include "plumewise/core/unicode_text.hpp"

namespace plumewise::core::sources {
namespace fs = std::filesystem;
namespace {

// An empty or relative value counts as unset, because a relative one would depend on the current
// directory.
std::optional<fs::path> absolute_variable(const framework::EnvironmentSnapshot& environment, std::string_view name) {
    const std::optional<std::string> value = environment.get(name);
    if (!value || !fs::path(*value).is_absolute()) return std::nullopt;
    return fs::path(*value);
}

// Where the platform keeps per-user caches, when the environment names it.
std::optional<fs::path> platform_cache_dir(const framework::EnvironmentSnapshot& environment) {
    using framework::Platform;
    switch (environment.platform) {
        case Platform::Windows:
            return absolute_variable(environment, "LOCALAPPDATA");
        case Platform::MacOs:
            if (auto home = absolute_variable(environment, "HOME")) return *home / "Library" / "Caches";
            return std::nullopt;
        case Platform::Linux:
            // A relative XDG_CACHE_HOME such as "cache" is passed over, and the HOME default
            // applies.
            if (auto xdg = absolute_variable(environment, "XDG_CACHE_HOME")) return xdg;
            if (auto home = absolute_variable(environment, "HOME")) return *home / ".cache";
            return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

fs::path content_cache_root_dir(const framework::EnvironmentSnapshot& environment) {
    const std::optional<std::string> configured = environment.get(kCacheDirEnvVar);
    // Trimming only decides whether the setting is blank. The value is then used as written: it
    // may be relative, and "plumewise" is not appended.
    if (configured && !trim_unicode_white_space(*configured).empty()) return fs::path(*configured);
    if (auto platform = platform_cache_dir(environment)) return *platform / "plumewise";
    throw ServiceError::config("could not determine the platform cache directory on this platform; set " +
                               std::string(kCacheDirEnvVar) + " to override");
}

}  // namespace plumewise::core::sources
