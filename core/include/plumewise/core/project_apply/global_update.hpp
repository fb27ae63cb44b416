#pragma once

// Updating the user's global skills: the selected roots of global-skills.lock verified as
// installed, resolved afresh, and applied under the writer lease. One failed install does not
// stop the others; it holds back the removal of skills no selected root reaches any more.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "plumewise/core/lock/global_lock.hpp"
#include "plumewise/core/model/origin.hpp"
#include "plumewise/core/project_apply/global_removal.hpp"
#include "plumewise/core/project_apply/removal_closure.hpp"
#include "plumewise/core/resolution/resolution_outcome.hpp"

namespace plumewise::core::service {
class PlumewiseService;
}

namespace plumewise::core::project_apply {

/// The label of a skill the update takes out.
inline constexpr std::string_view kNoLongerReachable = "no longer reachable from a selected global root";

/// global-skills.lock as read before planning, with the roots the update selects.
struct GlobalUpdateScope {
    GlobalLockSnapshot snapshot;
    lock::GlobalLock lock;
    /// In covered-root order.
    std::vector<std::string> selected_roots;
};

/// The lock at `lock_path`, read once a torn global state is put back (service::recover_global_state,
/// with the global `skills_dir`), and the roots to update: all covered roots, or `skill_id` alone.
/// None when there is no lock file. Throws ServiceError: the recovery's refusal, Io, Config "Failed
/// to load global lock file: ..."; RequestRefusal "Global skill '{id}' is not a directly selected root".
std::optional<GlobalUpdateScope> load_global_update_scope(const std::filesystem::path& lock_path,
                                                          const std::filesystem::path& skills_dir,
                                                          const std::optional<std::string>& skill_id);

/// "{id}: {problem}" for each skill of the selected closure, in id order, whose installed folder
/// is missing or cannot be vouched for by the lock (editable local skills only need to exist).
std::vector<std::string> global_update_integrity_problems(const GlobalUpdateScope& scope,
                                                          const std::filesystem::path& skills_dir);

/// One skill the update resolves or removes.
struct GlobalUpdateEntry {
    std::string id;
    std::optional<std::string> current_revision;
    std::string target_revision;  ///< "removed" for a removal
    std::vector<std::string> changes;
    bool removal = false;
    bool retained = false;  ///< a removal held back because another target failed
};

/// The origin to resolve a root with, from its id, locked origin and locked version. May throw;
/// the error reaches the caller unchanged, before anything was resolved.
using UpdateOrigin = std::function<model::Origin(const std::string& id, const model::Origin& origin, const std::string& version)>;

struct GlobalUpdatePlan {
    GlobalUpdateScope scope;
    std::filesystem::path skills_dir;
    /// Sorted by id.
    std::vector<GlobalUpdateEntry> entries;
    resolution::ResolutionOutcome resolved;
};

/// Resolves the selected roots (through a throwaway service for an online `preview`), checks the
/// retained roots and the destinations of every changed entry. Changes nothing. Throws
/// ServiceError: Config "Selected global root '{id}' disappeared from Lock", the resolution's,
/// the guards'; and what `update_origin` throws.
GlobalUpdatePlan plan_global_update(GlobalUpdateScope scope, service::PlumewiseService& service,
                                    const UpdateOrigin& update_origin, bool preview, bool offline);

/// What the apply tells as it goes.
struct GlobalUpdateProgress {
    std::function<void(const std::string& id)> updated;
    std::function<void(const std::string& id)> retained;
    std::function<void(const std::string& id)> removed;
};

/// Where a test steps into a global update.
struct GlobalUpdateSeams {
    std::function<void()> before_lease;
    /// Before each install, with its 1-based number; throwing fails that install.
    std::function<void(std::size_t)> before_install;
    std::function<void()> before_lock_save;
};

struct GlobalUpdateOutcome {
    /// The plan's entries, the held-back removals marked retained with their changes cleared.
    std::vector<GlobalUpdateEntry> entries;
    /// "{id}: {error}" per failed install, in entry order.
    std::vector<std::string> failures;
    std::size_t updated = 0;
    std::size_t removed = 0;
    /// Set when a failed entry could not be put back from its backup: the backups stay there, and
    /// the lease keeps its recovery markers.
    std::filesystem::path retained_backups;
};

/// Applies the plan under the writer lease ("global update"): re-checks the lock's bytes and the
/// destinations, backs the changed entries up, installs each (a failed one is put back from its
/// own backup and counted as a failure), removes the unreachable skills when nothing failed, and
/// saves the lock when something changed. A failed removal or save puts everything back and is
/// thrown. Throws ServiceError: Config "Global lock has no state directory", "Global state
/// changed while the update was being planned; retry the command", "Failed to save global lock:
/// ...", "{error}; global update rollback also failed: {failure}; recovery inputs retained at
/// {folder}"; the lease's, the guards' and the backups' errors.
GlobalUpdateOutcome apply_global_update(GlobalUpdatePlan plan, service::PlumewiseService& service,
                                        const GlobalUpdateProgress& progress = {}, const GlobalUpdateSeams& seams = {});

}  // namespace plumewise::core::project_apply
