#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plumewise/framework/self_install/self_install.hpp"

namespace plumewise::framework::app {

/// What the update notice needs of the application; present only when self-install is set up
/// with the notice switched on.
struct UpdateNoticeContext {
    std::string app_name;
    std::string version;
    std::vector<std::string> self_command;                 ///< the words that name the `self` group
    std::vector<std::vector<std::string>> excluded_paths;  ///< no notice after these commands
    self_install::SelfInstallSettings settings;
    std::shared_ptr<const self_install::SelfInstallServices> services;
};

/// The content of "update-check.json": when releases were last looked up, and what was found.
struct CheckCache {
    std::uint64_t checked_at = 0;  ///< seconds since the Unix epoch
    std::optional<std::string> latest;
};

inline constexpr std::chrono::seconds kCheckCacheLifetime{86400};
inline constexpr std::chrono::milliseconds kReleaseLookupDeadline{1500};

/// The cache in `text`, or none when it is not a cache document.
std::optional<CheckCache> parse_check_cache(std::string_view text);
/// The compact JSON form of the cache.
std::string render_check_cache(const CheckCache& cache);
/// Whether the cache may stand in for a lookup at `now`: written less than a day ago, and not
/// in the future.
bool check_cache_is_fresh(const CheckCache& cache, std::uint64_t now);

/// After a successful run: tells the user on standard error, in one line, that a newer release
/// exists, when every gate passes. Never fails and never changes the run's outcome.
void show_update_notice(const UpdateNoticeContext& context, const std::vector<std::string>& args) noexcept;

}  // namespace plumewise::framework::app
