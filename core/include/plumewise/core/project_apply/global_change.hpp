#pragma once

// The apply machinery that the installing global changes (add, update) share: where their backups
// stand, how global-skills.lock and the registry are put back, and how an installed skill is
// recorded in the lock.

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/core/lock/global_lock.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/project_apply/global_guards.hpp"
#include "plumewise/core/project_apply/global_removal.hpp"
#include "plumewise/core/project_apply/registry_snapshot.hpp"
#include "plumewise/core/project_state/writer_lease.hpp"
#include "plumewise/core/resolution/dependency_resolution.hpp"
#include "plumewise/core/resolution/resolution_outcome.hpp"

namespace plumewise::core::service {
class PlumewiseService;
}

namespace plumewise::core::project_apply {

/// The folder that holds a global change's backups: a fresh owner-only folder in the recovery
/// folder beside global-skills.lock, which a reboot does not empty, named in the lease's markers
/// once `seal` made it complete. It goes when the object does, after the markers stopped naming
/// it, unless `keep` was called: a recovery that failed leaves the user's only copies in it.
class GlobalRecoveryFolder {
public:
    /// Throws ServiceError Io.
    explicit GlobalRecoveryFolder(const std::filesystem::path& state_dir);
    ~GlobalRecoveryFolder();
    GlobalRecoveryFolder(const GlobalRecoveryFolder&) = delete;
    GlobalRecoveryFolder& operator=(const GlobalRecoveryFolder&) = delete;

    /// Completes the backups for the next writer after a crash: global-skills.lock as `lock`
    /// holds it, an index of it and of `records`, then names the folder in `lease`'s markers.
    /// Throws ServiceError Io.
    void seal(std::span<const GlobalBackupRecord> records, const GlobalLockSnapshot& lock,
              project_state::WriterLease& lease);

    const std::filesystem::path& path() const { return path_; }
    void keep() { kept_ = true; }

private:
    std::filesystem::path path_;
    std::shared_ptr<project_state::RecoveryMarkers> markers_;
    bool kept_ = false;
};

/// Puts global-skills.lock back as `bytes`, or removes it when there was none (`present` false).
/// Throws ServiceError Io.
void restore_global_lock_file(const std::filesystem::path& lock_path, const std::string& bytes, bool present);

/// Undoes a failed global change: the destinations from `records`, global-skills.lock from
/// `snapshot`, then the registry from `registry_backup`. Returns the text of the first failure,
/// none when everything is back.
std::optional<std::string> undo_global_change(std::span<const GlobalBackupRecord> records,
                                              const GlobalLockSnapshot& snapshot,
                                              const RegistrySnapshot& registry_backup,
                                              service::SkillManagement& registry);

/// `error`, `joiner`, `failure` and "; recovery inputs retained at {kept_folder}", as a
/// ServiceError Config.
ServiceError global_recovery_failure(std::string_view error, std::string_view joiner, std::string_view failure,
                                     const std::filesystem::path& kept_folder);

/// The lock's resolved facts by id, for a resolution to consult.
resolution::LockedFacts global_locked_facts(const lock::GlobalLock& lock);

/// Resolves `roots` with their whole closure (no depth limit), the lock's facts at hand: through
/// a throwaway service when `isolated` and online, else against `service`. Throws ServiceError.
resolution::ResolutionOutcome resolve_global_roots(const std::vector<resolution::ResolutionRoot>& roots,
                                                  const lock::GlobalLock& lock, service::PlumewiseService& service,
                                                  bool isolated, bool offline);

/// What differs between a resolved skill and its lock entry (none: everything), of "origin
/// changed", "resolved content changed" and "dependency ownership changed", in that order.
std::vector<std::string> global_change_labels(const resolution::SelectedSkill& skill,
                                              const lock::GlobalLockedSkillEntry* entry);

/// Records an installed (or regrouped) skill `id` in the lock: an existing entry takes the new
/// facts and its update time, a new one is created with both times now. The id comes apart from
/// `skill`, whose installed content placement has taken.
void record_global_install(lock::GlobalLock& lock, const std::string& id, const resolution::SelectedSkill& skill,
                           const lock::Resolved& resolved);

/// Throws ServiceError Config "Failed to save global lock: {error}".
void save_global_lock(const lock::GlobalLock& lock, const std::filesystem::path& lock_path);

/// The resolution's skill `id`; it must be there.
resolution::SelectedSkill& selected_skill(std::vector<resolution::SelectedSkill>& selected, std::string_view id);


}  // namespace plumewise::core::project_apply
