#pragma once

// Adding skills to the user's global skills: the requested origins resolved with their whole
// dependency closure, compared with global-skills.lock, refused where they would replace what
// the user asked for or what the lock cannot vouch for, and applied under the writer lease with
// backups of every destination, put back with the lock and the registry when a step fails.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "plumewise/core/lock/global_lock.hpp"
#include "plumewise/core/model/origin.hpp"
#include "plumewise/core/project_apply/global_removal.hpp"
#include "plumewise/core/resolution/resolution_outcome.hpp"

namespace plumewise::core::service {
class PlumewiseService;
}

namespace plumewise::core::project_apply {

struct GlobalAddRequest {
    std::vector<model::Origin> origins;
    std::vector<std::string> groups;
    bool force = false;
    bool offline = false;
    /// Resolve through a throwaway service (unless offline): nothing reaches the real folders.
    bool dry_run = false;
};

/// One resolved skill, root or dependency, compared with its lock entry.
struct GlobalAddTarget {
    std::string id;
    std::optional<std::string> current_revision;
    std::string target_revision;
    /// Of "origin changed", "resolved content changed", "dependency ownership changed", "groups
    /// changed", in that order.
    std::vector<std::string> changes;

    /// Whether the folder is placed again: any change but the groups.
    bool needs_install() const;
};

/// A computed global add, with what it read: apply_global_add refuses a lock that changed since.
struct GlobalAddPlan {
    GlobalLockSnapshot snapshot;
    lock::GlobalLock lock;
    std::filesystem::path skills_dir;
    /// Sorted by id.
    std::vector<GlobalAddTarget> targets;
    /// The resolution's skills and roots, in resolution order.
    resolution::ResolutionOutcome resolved;
};

/// Where a test steps into a global add.
struct GlobalAddSeams {
    std::function<void()> before_lease;
    /// Before each install, with its 1-based number; throwing fails that install.
    std::function<void(std::size_t)> before_install;
    std::function<void()> before_lock_save;
};

/// Reads global-skills.lock at `lock_path` (none: an empty lock), resolves the origins without a
/// depth limit and plans the add into the service's skills folder. Changes nothing. Throws
/// ServiceError: Io, Config "Failed to load global lock: ...", the resolution's, Config "Global add
/// planning produced no root", the retained-root, folder (check_global_folders_apart) and
/// destination refusals, Config "Global skill '{id}' is already declared; use --force to replace
/// it"; RequestRefusal "Global skill '{id}' already has a different owner or origin; use --force
/// to replace direct intent".
GlobalAddPlan plan_global_add(const GlobalAddRequest& request, service::PlumewiseService& service,
                              const std::filesystem::path& lock_path);

/// Applies the plan under the writer lease ("global add") over the lock's folder and the skills
/// folder: re-checks the lock's bytes and the destinations, backs every target's folder up,
/// installs, updates and saves the lock. A failed install or save puts folders, lock file and
/// registry back and is thrown; when that fails too, the lease keeps its markers and the backups
/// stay. Throws ServiceError: Config "Global lock has no state directory", "Global state changed
/// while add was being planned; retry the command", "Failed to save global lock: ...", "{error};
/// global add recovery failed: {failure}; recovery inputs retained at {folder}"; the lease's, the
/// checks', the backups' and the installs' errors.
void apply_global_add(GlobalAddPlan plan, service::PlumewiseService& service, const GlobalAddSeams& seams = {});

/// What a global add planned, and applied unless it was a dry run.
struct GlobalAddResult {
    /// Sorted by id.
    std::vector<GlobalAddTarget> targets;
    std::vector<std::string> root_ids;
    std::vector<std::string> refreshed_repositories;
};

/// The global add as one operation: plan_global_add, then, unless `request.dry_run`,
/// apply_global_add. Throws what they throw. Never reindexes.
GlobalAddResult add_global_skills(const GlobalAddRequest& request, service::PlumewiseService& service,
                                  const std::filesystem::path& lock_path, const GlobalAddSeams& seams = {});

}  // namespace plumewise::core::project_apply
