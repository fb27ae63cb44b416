#pragma once

// Removing skills from the user's global skills: what it means for global-skills.lock, which
// folders may go, and the apply under the writer lease with its journal and recovery.

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "plumewise/core/lock/global_lock.hpp"
#include "plumewise/core/project_apply/project_removal.hpp"
#include "plumewise/core/project_state/file_kind_probe.hpp"
#include "plumewise/core/service/skill_manager.hpp"

namespace plumewise::core::project_apply {

/// The plan over `lock`: `manifest_removals` are the requested roots, `lock_removals` and
/// `folder_removals` the installed skills that no retained root reaches any more, `unlocked` the
/// requested ids the lock does not know. Throws ServiceError: an id's Validation error, or
/// InvalidOperation when a retained root still needs a requested skill.
ProjectRemovalPlan plan_global_skill_removal(const lock::GlobalLock& lock, std::span<const std::string> requested);

/// global-skills.lock as it was read at one moment.
struct GlobalLockSnapshot {
    std::filesystem::path path;
    std::string bytes;  ///< empty when there was no file
    bool present = false;
};

/// The bytes at `lock_path`, none when nothing is there. Throws ServiceError Io.
GlobalLockSnapshot read_global_lock_snapshot(const std::filesystem::path& lock_path);

/// A new empty lock for a snapshot without bytes, else the lock file. Throws ServiceError Config
/// "Failed to load global lock: ...".
lock::GlobalLock load_global_lock_or_empty(const GlobalLockSnapshot& snapshot);

/// A requested id the lock does not know may still have a folder, file or link at its place in
/// `skills_dir`: it is deleted too. Keeps in `unlocked` the ids with something there (links not
/// followed) and adds them to `folder_removals`. Throws ServiceError Io.
void reclassify_present_global_folders(ProjectRemovalPlan& plan, const std::filesystem::path& skills_dir);

/// Refuses to delete a locked folder the lock cannot vouch for: an editable skill that is not a
/// link, a folder without a locked digest, or one whose content no longer matches it. Unlocked
/// and missing folders are not checked. Throws ServiceError: Config with the refusal, Io, or the
/// digest's error.
void verify_global_deletions(const std::filesystem::path& skills_dir, const lock::GlobalLock& lock,
                             const std::vector<std::string>& folders,
                             const project_state::FileKindProbe& probe = project_state::system_file_kind_probe());

/// The snapshot, its lock, the plan, the reclassification and the verification, in that order;
/// nothing is changed. Throws ServiceError: those of the steps, the planner's refusals.
ProjectRemovalPlan plan_global_removal(const std::filesystem::path& lock_path, const std::filesystem::path& skills_dir,
                                       std::span<const std::string> requested);

/// Applies `confirmed`, the plan the user agreed to: takes the writer lease over the lock's
/// folder and `skills_dir`, plans again and refuses when the plan or the lock's bytes changed,
/// journals the lock file and the folders, takes the deleted skills out of `registry`, saves the
/// lock and deletes the folders. A failed step puts files and registry back and is thrown; when
/// the files cannot be put back, the lease keeps its recovery markers and the backups stay.
/// Returns the plan as applied. Throws ServiceError: Config "global-skills.lock changed after
/// removal planning; retry", "Failed to save global lock: ...", or the failed step's error with
/// "; global removal recovery failed: ..." or "; global registry recovery failed: ..."; those of
/// the lease, the planner and the verification.
ProjectRemovalPlan remove_global_skills(const std::filesystem::path& lock_path, const std::filesystem::path& skills_dir,
                                        std::span<const std::string> requested, const ProjectRemovalPlan& confirmed,
                                        service::SkillManagement& registry);

}  // namespace plumewise::core::project_apply
