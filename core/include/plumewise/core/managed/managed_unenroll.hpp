#pragma once

// Takes this user out of managed mode: unchanged managed skills go, changed ones go into the
// quarantine, the managed records, settings, hooks and timer go; the quarantine stays.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "plumewise/core/managed/apply_input.hpp"
#include "plumewise/core/managed/quarantine.hpp"

namespace plumewise::core::managed {

struct UnenrollInput {
    std::filesystem::path data_dir;
    time::UtcTime now;  ///< names the quarantine items
    bool required_by_system = false;
    std::optional<std::filesystem::path> user_settings_path;
    std::filesystem::path home;
    SessionHookServices session_hooks;
    std::optional<ManagedTimer> timer;
};

struct UnenrollResult {
    std::vector<std::filesystem::path> removed;
    std::vector<QuarantineRecord> quarantined;
    std::optional<std::filesystem::path> removed_settings;
    std::vector<std::string> removed_hooks;
    bool removed_timer = false;
    std::vector<std::string> warnings;  ///< hook and timer problems, which never fail it
};

/// Throws ServiceError: Config "this machine's managed settings require managed state, so this
/// user can't unenroll; ask whoever manages this machine" and "an apply is running; try again
/// when it finishes" (nothing changed then); Io and Validation for the ownership file, a folder
/// that can't be removed or quarantined, the settings file. What was done before stays.
UnenrollResult unenroll_managed_user(const UnenrollInput& input);

}  // namespace plumewise::core::managed
