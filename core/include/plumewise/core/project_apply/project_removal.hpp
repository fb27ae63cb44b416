#pragma once

// Taking skills out of a project: their manifest entries, the lock entries nothing else needs,
// and the folders that no retained root, bundle or personal override still uses.

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "plumewise/core/lock/project_lock.hpp"
#include "plumewise/core/manifest/project_manifest.hpp"

namespace plumewise::core::project_apply {

/// What a removal changes, or changed. Every list is in byte order without repeats.
struct ProjectRemovalPlan {
    std::vector<std::string> manifest_removals;  ///< removed roots declared in skill-project.toml
    std::vector<std::string> lock_removals;      ///< entries that leave skills.lock
    std::vector<std::string> folder_removals;    ///< skill folders that are deleted
    std::vector<std::string> retained;           ///< reached by the removal, but still held
    std::vector<std::string> unlocked;           ///< requested, not locked, yet with a folder
    std::vector<std::string> retained_roots;     ///< the project's roots after the removal

    /// True when a root, a lock entry or a folder goes.
    bool changes_anything() const {
        return !manifest_removals.empty() || !lock_removals.empty() || !folder_removals.empty();
    }

    friend bool operator==(const ProjectRemovalPlan&, const ProjectRemovalPlan&) = default;
};

/// The project files a removal plan is computed from.
struct ProjectRemovalInputs {
    manifest::ProjectManifest manifest;
    lock::ProjectLock lock;  ///< an empty lock when the project has none
};

/// What removing `requested` from the project would do; nothing is changed and no lease taken.
/// Throws ServiceError: an id's Validation error, Config for unreadable project files,
/// InvalidOperation when an override, a retained root or a bundle holds a requested id, or a
/// folder to delete was edited or cannot be verified; Io.
ProjectRemovalPlan plan_project_skill_removal(const std::filesystem::path& project_root,
                                              const std::filesystem::path& skills_dir,
                                              std::span<const std::string> requested);

/// Plans, takes the writer lease, plans again and refuses when the project changed in between,
/// then rewrites skill-project.toml and skills.lock and deletes the folders, undoing everything
/// when a step fails. Returns the plan as applied. Throws ServiceError: those of planning and of
/// the lease; InvalidOperation when the project changed; the failed step's error after a
/// restore; Custom "Removal failed: ...; recovery also failed: ..." when the restore failed too,
/// with the lease's recovery markers left in place.
ProjectRemovalPlan remove_project_skills(const std::filesystem::path& project_root,
                                         const std::filesystem::path& skills_dir,
                                         std::span<const std::string> requested);

/// skill-project.toml and skills.lock of the project. Throws ServiceError Config
/// "Failed to load skill-project.toml: ..." or "Failed to load skills.lock: ...".
ProjectRemovalInputs load_removal_inputs(const std::filesystem::path& project_root);

/// The plan from the project files alone, `unlocked` still holding every candidate. Throws
/// ServiceError InvalidOperation for a requested id that an override, a retained root or a bundle
/// holds.
ProjectRemovalPlan compute_removal_plan(const ProjectRemovalInputs& inputs, std::span<const std::string> requested);

/// Keeps in `unlocked` the ids with something at their place in the skills folder (links not
/// followed) and adds those to `folder_removals`. Throws ServiceError Io.
void keep_existing_unlocked(const std::filesystem::path& skills_dir, ProjectRemovalPlan& plan);

/// Refuses to delete a locked folder that may hold the user's work: an editable skill that is
/// not a link, a folder without a locked digest, or one whose content no longer matches it.
/// Throws ServiceError InvalidOperation, or the digest's error.
void check_removable_folders(const std::filesystem::path& skills_dir, const lock::ProjectLock& lock,
                             const std::vector<std::string>& folder_removals);

/// Makes `roots` the lock's covered roots and recomputes every entry's depth, required-by list
/// and parent from a walk of the dependencies starting at them.
void recompute_lock_graph(lock::ProjectLock& lock, const std::vector<std::string>& roots);

}  // namespace plumewise::core::project_apply
