#pragma once

#include <filesystem>
#include <optional>

#include "plumewise/foundation/platform/platform_dirs.hpp"

namespace plumewise::agents::sdk::catalog {

/// The user's folders that agent configuration files live in, read once from an environment so
/// that tests can hand in their own.
struct KnownFolders {
    std::optional<std::filesystem::path> home;
    std::optional<std::filesystem::path> app_data;        ///< the APPDATA variable
    std::optional<std::filesystem::path> roaming_config;  ///< the platform's per-user configuration folder

    static KnownFolders from(const foundation::platform::EnvironmentSnapshot& environment);
    /// This process's folders; the home folder falls back to the password database.
    static KnownFolders current();
    /// The user's home folder: HOME when it is an absolute path, else the one the account
    /// database records for this process's user; none when neither gives one.
    static std::optional<std::filesystem::path> home_of(const foundation::platform::EnvironmentSnapshot& environment);
};

}  // namespace plumewise::agents::sdk::catalog
