#pragma once

// Restoring the user's global skills from global-skills.lock: the roots of the selected groups
// resolved with every skill pinned to its locked origin, and only the folders whose content cannot
// be verified placed again, under the writer lease with a journal. The lock is never rewritten.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "plumewise/core/lock/global_lock.hpp"
#include "plumewise/core/project_apply/removal_closure.hpp"
#include "plumewise/core/resolution/resolution_outcome.hpp"

namespace plumewise::core::service {
class PlumewiseService;
}

namespace plumewise::core::project_apply {

/// global-skills.lock as read before planning: its text and its records.
struct GlobalInstallScope {
    std::filesystem::path lock_path;
    std::string text;
    lock::GlobalLock lock;
};

/// The lock at `lock_path`, read once a torn global state is put back (service::recover_global_state,
/// with the global `skills_dir`). Throws ServiceError: the recovery's refusal, Config
/// "global-skills.lock not found. Run 'plumewise skill add --global <skill>' first.", Io, Config
/// "Failed to load global lock: {error}".
GlobalInstallScope load_global_install_scope(const std::filesystem::path& lock_path, const std::filesystem::path& skills_dir);

/// The covered roots, in lock file order, whose groups (none: "default") pass `only` and
/// `without`. Throws RequestRefusal "Unknown dependency group '{name}'" for a name that is
/// neither "default" nor any entry's group.
std::vector<std::string> select_global_roots(const lock::GlobalLock& lock,
                                             const std::optional<std::vector<std::string>>& only,
                                             const std::optional<std::vector<std::string>>& without);

/// Whether the folder at `path` holds what `entry` records: for an editable local skill, a link
/// to its own folder; otherwise content matching the locked digest.
bool installed_content_verified(const std::filesystem::path& path, const lock::GlobalLockedSkillEntry& entry);

/// One resolved skill, in resolution order.
struct GlobalInstallTarget {
    std::string id;
    bool changed = false;  ///< its content is to be restored
    std::optional<std::string> current_revision;
    std::string target_revision;
};

struct GlobalInstallPlan {
    GlobalInstallScope scope;
    std::filesystem::path skills_dir;
    std::vector<GlobalInstallTarget> targets;
    IdSet change_set;
    resolution::ResolutionOutcome resolved;
};

struct GlobalInstallRequest {
    std::vector<std::string> roots;
    std::optional<std::uint32_t> depth;  ///< none: the resolution's default
    bool offline = false;
    /// Resolve through a throwaway service (unless offline): nothing reaches the real folders.
    bool dry_run = false;
};

/// Resolves the roots pinned to the lock and compares each skill with its installed folder in
/// the service's skills folder. Changes nothing. Throws ServiceError: the resolution's.
GlobalInstallPlan plan_global_install(GlobalInstallScope scope, const GlobalInstallRequest& request,
                                      service::PlumewiseService& service);

/// Where a test steps into a global install.
struct GlobalInstallSeams {
    std::function<void()> before_lease;
    /// Before each placement, with its 1-based number; throwing fails that placement.
    std::function<void(std::size_t)> before_placement;
};

/// Places the change set under the writer lease ("install global skills"), dependencies first,
/// after checking that the lock text is unchanged and that no folder to replace is untracked or
/// edited; a failed placement is undone from the journal and the registry snapshot. Throws
/// ServiceError: Config "global-skills.lock has no parent directory", "global-skills.lock changed
/// after planning; retry the command", the destination refusals ("... before changing managed
/// state"), the failure's text, or it followed by "; global install recovery failed: {error}" or
/// "; global registry recovery failed: {errors}" with the lease's markers left in place; the
/// lease's and the journal's errors.
void apply_global_install(GlobalInstallPlan plan, service::PlumewiseService& service, const GlobalInstallSeams& seams = {});

}  // namespace plumewise::core::project_apply
