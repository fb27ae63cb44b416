#pragma once

// The product's own folders below the platform's per-user folders.

#include <filesystem>
#include <optional>

#include "plumewise/foundation/platform/platform_dirs.hpp"

namespace plumewise::foundation::platform {

/// "{config}/plumewise", where {config} is `XDG_CONFIG_HOME` when it holds an absolute path (on
/// every platform) and the platform's per-user configuration folder otherwise; none when neither
/// is known. Nothing is created.
std::optional<std::filesystem::path> product_config_dir(const foundation::platform::EnvironmentSnapshot& environment);
/// The same for this process's environment.
std::optional<std::filesystem::path> product_config_dir();

/// "{data}/plumewise", where {data} is the platform's per-user local data folder
/// (foundation::platform::PlatformDirs::data_dir); none when the environment names none. Nothing is created.
std::optional<std::filesystem::path> product_data_dir(const foundation::platform::EnvironmentSnapshot& environment);

}  // namespace plumewise::foundation::platform
