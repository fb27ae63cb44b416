#pragma once

#include <filesystem>
#include <string_view>

#include "plumewise/framework/platform_dirs.hpp"

namespace plumewise::core::sources {

/// The variable that moves the content cache.
inline constexpr std::string_view kCacheDirEnvVar = "PLUMEWISE_CACHE_DIR";

/// The root of the content cache: PLUMEWISE_CACHE_DIR as it is when set and not blank, else the
/// platform's per-user cache folder joined with "plumewise". Throws ServiceError Config when the
/// platform names no cache folder.
std::filesystem::path content_cache_root_dir(const framework::EnvironmentSnapshot& environment);

}  // namespace plumewise::core::sources
