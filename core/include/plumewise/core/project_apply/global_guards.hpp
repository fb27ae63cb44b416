#pragma once

// What the installing global changes (add, update, install) share: which roots a change leaves
// alone and what they still need, the refusal to overwrite folders global-skills.lock cannot vouch
// for, and the backups of the destination folders with their way back.

#include <cstddef>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "plumewise/core/lock/global_lock.hpp"
#include "plumewise/core/lock/resolved.hpp"
#include "plumewise/core/model/origin.hpp"
#include "plumewise/core/project_apply/removal_closure.hpp"
#include "plumewise/core/project_apply/request_refusal.hpp"
#include "plumewise/core/project_state/file_kind_probe.hpp"
#include "plumewise/core/resolution/resolution_outcome.hpp"

namespace plumewise::core::project_apply {

/// The lock's entry for `id`, none when it has none.
const lock::GlobalLockedSkillEntry* find_global_entry(const lock::GlobalLock& lock, std::string_view id);
lock::GlobalLockedSkillEntry* find_global_entry(lock::GlobalLock& lock, std::string_view id);

/// `roots` and every id reachable from them through the lock's dependencies.
IdSet global_closure(const lock::GlobalLock& lock, const IdSet& roots);

/// The covered roots a change that selects `selected` leaves alone.
IdSet retained_global_roots(const lock::GlobalLock& lock, const IdSet& selected);

/// A skill that a retained root still needs may only come back as it is recorded: an equivalent
/// origin and the same resolved facts. Throws ServiceError Config "retained global roots require
/// '{id}', but it is absent from global-skills.lock" or "global skill '{id}' is required by a
/// retained root with incompatible content; update all owning roots together".
void check_retained_root_compatibility(const lock::GlobalLock& lock, const IdSet& selected_roots, const std::string& id,
                                       const model::Origin& origin, const lock::Resolved& resolved);

/// No global skill lies inside another's folder once the change is made: the lock's skills but
/// `dropped`, and `selected`. Throws ServiceError Validation as model::refuse_skill_inside_skill.
void check_global_folders_apart(const lock::GlobalLock& lock, std::span<const resolution::SelectedSkill> selected,
                                const IdSet& dropped = {});

/// How check_global_destinations treats a tracked folder.
struct DestinationRules {
    /// An entry without a locked digest may be replaced (a restore from the lock), instead of
    /// being refused for want of integrity evidence.
    bool replace_without_digest = false;
    /// What the user is told to restore or remove the edits before.
    std::string_view modified_before = "replacement";
};

/// Every destination of `ids` in `skills_dir` that exists (or is a link) must belong to a lock
/// entry and, unless the entry is an editable local skill, still match its locked digest. Throws
/// ServiceError Config "global destination '{id}' contains untracked content; move or explicitly
/// remove it before installation", "global lock has insufficient integrity evidence for '{id}';
/// restore it before replacement", "installed global skill '{id}' was modified; restore or remove
/// local edits before {modified_before}"; the digest's error.
void check_global_destinations(const lock::GlobalLock& lock, const IdSet& ids, const std::filesystem::path& skills_dir,
                               const DestinationRules& rules = {},
                               const project_state::FileKindProbe& probe = project_state::system_file_kind_probe());

/// What stood at one destination before a global change.
struct GlobalBackupRecord {
    enum class Kind { Empty, Copy, Link };

    Kind kind = Kind::Empty;
    std::filesystem::path saved;  ///< Copy: the backup folder; Link: the link's target
    std::filesystem::path destination;

    friend bool operator==(const GlobalBackupRecord&, const GlobalBackupRecord&) = default;
};

/// Records `destination`: a link by its target, a folder copied to `backup_folder`/`number`
/// (links inside refused), nothing else as empty. Throws ServiceError: Validation "refusing to
/// copy symlink: {path}", Io.
GlobalBackupRecord back_up_global_destination(const std::filesystem::path& destination,
                                              const std::filesystem::path& backup_folder, std::size_t number,
                                              const project_state::FileKindProbe& probe = project_state::system_file_kind_probe());

/// Puts each destination back as its record says, in order: what stands there goes, then the copy
/// comes back, or a directory link to the recorded target; an empty record leaves it absent.
/// Stops at the first failure and throws it (ServiceError); the ones before stay restored.
void restore_global_backups(std::span<const GlobalBackupRecord> records);

}  // namespace plumewise::core::project_apply
