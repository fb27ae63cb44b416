#pragma once

// The guarded part of every bundle change under a writer lease: a re-check of what the change was
// prepared against, a backup of the skill folders and files it touches, the writes, and the
// backup put back when a write fails.

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "plumewise/core/project_state/writer_lease.hpp"

namespace plumewise::core::bundles {

struct GuardedBundleChange {
    std::span<const std::string> skills;           ///< member folders to back up
    std::span<const std::filesystem::path> files;  ///< project files to back up
    std::string_view failure_prefix;  ///< "{prefix}{error}; recovery also failed: {error}"
    std::function<void()> recheck;    ///< before the backup; throws to refuse
    std::function<void()> change;     ///< the writes
    std::function<void()> before_restore;
    std::function<void()> before_release;
};

/// Runs `change` under `hold` and ends the lease; returns why it could not be released. Throws
/// ServiceError: the re-check's and the backup's errors, nothing written; a failed write's error
/// once the backup is back; Custom when the backup could not be put back either, the lease's
/// markers then kept for a person whoever holds it.
std::optional<std::string> run_guarded_bundle_change(const std::filesystem::path& project_root,
                                                     const std::filesystem::path& skills_dir,
                                                     project_state::LeaseHold& hold, const GuardedBundleChange& change);

/// What a change of one member's folder and the project's bundle tables does under its own lease.
struct MemberChange {
    std::string_view operation;       ///< the lease's operation name
    std::string_view failure_prefix;
    std::function<void()> recheck;
    std::function<void()> change;
    std::function<void()> before_release;
};

/// Takes the lease `change.operation` names and runs the change guarded, backing up the folder
/// of `skill_id`, skill-project.toml and skills.lock. Throws as run_guarded_bundle_change, and
/// the lease's errors.
std::optional<std::string> run_member_change(const std::filesystem::path& project_root,
                                             const std::filesystem::path& skills_dir, const std::string& skill_id,
                                             const MemberChange& change);

}  // namespace plumewise::core::bundles
