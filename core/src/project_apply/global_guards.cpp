/*
 * Guards global skill folders before a change and carries out their backup and restore. The checks
 * compare the lock with the planned content and with what is on disk, and throw at the first
 * conflict without altering a folder. Backups are taken per destination and yield records, which
 * the restore later replays by kind. The lock lookups and the closure of dependencies serve the
 * checks, and other code in this namespace uses the lookups too.
 */
#include "plumewise/core/project_apply/global_guards.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/model/io_failure.hpp"
#include "plumewise/core/model/origin_equivalence.hpp"
#include "plumewise/core/model/recorded_digest.hpp"
#include "plumewise/core/model/scoped_skill_path.hpp"
#include "plumewise/core/placement/skill_folder_ops.hpp"
#include "plumewise/core/project_state/managed_paths.hpp"

namespace plumewise::core::project_apply {

namespace fs = std::filesystem;
using project_state::EntryKind;
using project_state::is_link;

// The pointer refers to an element of lock.skills, so adding or removing entries can invalidate
// it. An unknown id gives null.
const lock::GlobalLockedSkillEntry* find_global_entry(const lock::GlobalLock& lock, std::string_view id) {
    const auto found = std::find_if(lock.skills.begin(), lock.skills.end(),
                                    [&](const lock::GlobalLockedSkillEntry& entry) { return entry.id == id; });
    return found == lock.skills.end() ? nullptr : &*found;
}

lock::GlobalLockedSkillEntry* find_global_entry(lock::GlobalLock& lock, std::string_view id) {
    // std::as_const selects the const overload; without it this function would call itself without
    // end. Casting the const away is valid because the lock was passed in as non-const.
    return const_cast<lock::GlobalLockedSkillEntry*>(find_global_entry(std::as_const(lock), id));
}

IdSet global_closure(const lock::GlobalLock& lock, const IdSet& roots) { return closure_of(roots, lock::global_dependency_lists(lock)); }

IdSet retained_global_roots(const lock::GlobalLock& lock, const IdSet& selected) {
    // These are the roots the change leaves alone: covered roots a, b and c with b selected give a
    // and c.
    return set_difference(IdSet(lock.covered_roots.begin(), lock.covered_roots.end()), selected);
}

void check_retained_root_compatibility(const lock::GlobalLock& lock, const IdSet& selected_roots, const std::string& id,
                                       const model::Origin& origin, const lock::Resolved& resolved) {
    // Only skills that an untouched root still needs are restricted. If roots a and b both depend
    // on x, updating b alone must leave x's locked content as it is, while updating both leaves no
    // retained root and passes here.
    if (!global_closure(lock, retained_global_roots(lock, selected_roots)).contains(id)) return;
    const lock::GlobalLockedSkillEntry* entry = find_global_entry(lock, id);
    // A dependency can be listed by one entry and have no entry of its own, so the closure may
    // reach an id the lock does not hold.
    if (entry == nullptr) {
        throw ServiceError::config("retained global roots require '" + id + "', but it is absent from global-skills.lock");
    }
    if (!model::origins_equivalent(entry->origin, origin, resolved.version) || entry->resolved != resolved) {
        throw ServiceError::config("global skill '" + id +
                                   "' is required by a retained root with incompatible content; update all owning roots "
                                   "together");
    }
}

void check_global_folders_apart(const lock::GlobalLock& lock, std::span<const resolution::SelectedSkill> selected,
                                const IdSet& dropped) {
    std::vector<std::string_view> ids;
    // Ids become paths below the skills folder, so "a/b" would lie inside the folder of "a". Ids
    // that leave in the same change are passed over, as their folders will not be there to
    // collide.
    for (const lock::GlobalLockedSkillEntry& entry : lock.skills) {
        if (!dropped.contains(entry.id)) ids.push_back(entry.id);
    }
    for (const resolution::SelectedSkill& skill : selected) ids.push_back(skill.skill_id());
    model::refuse_skill_inside_skill(std::move(ids));
}

void check_global_destinations(const lock::GlobalLock& lock, const IdSet& ids, const fs::path& skills_dir,
                               const DestinationRules& rules, const project_state::FileKindProbe& probe) {
    for (const std::string& id : ids) {
        const fs::path destination = skills_dir / id;
        // The tests go from cheap to costly: a missing folder has nothing to lose, an unlisted one
        // is refused, an editable one is not measured, and only then is content hashed against the
        // lock.
        if (probe.kind_of(destination) == EntryKind::Missing) continue;
        const lock::GlobalLockedSkillEntry* entry = find_global_entry(lock, id);
        if (entry == nullptr) {
            throw ServiceError::config("global destination '" + id +
                                       "' contains untracked content; move or explicitly remove it before installation");
        }
        if (entry->origin.is_editable_local()) continue;
        if (!entry->resolved.checksum) {
            // An entry without a checksum cannot be compared, so the caller decides.
            // apply_global_install lets it be replaced; with the rule off it is refused.
            if (rules.replace_without_digest) continue;
            throw ServiceError::config("global lock has insufficient integrity evidence for '" + id +
                                       "'; restore it before replacement");
        }
        if (!model::content_digest_matches(destination, *entry->resolved.checksum)) {
            throw ServiceError::config("installed global skill '" + id + "' was modified; restore or remove local edits before " +
                                       std::string(rules.modified_before));
        }
    }
}

GlobalBackupRecord back_up_global_destination(const fs::path& destination, const fs::path& backup_folder,
                                              std::size_t number, const project_state::FileKindProbe& probe) {
    const EntryKind kind = probe.kind_of(destination);
    // A link is recorded by its target alone, so the content behind it is not copied.
    if (is_link(kind)) {
        std::error_code error;
        fs::path target = fs::read_symlink(destination, error);
        model::throw_if_failed(error);
        return {.kind = GlobalBackupRecord::Kind::Link, .saved = std::move(target), .destination = destination};
    }
    if (kind == EntryKind::Directory) {
        // The copy is named by number rather than by id, for instance 3 gives backup_folder/3, so
        // the number must be unique within one backup folder.
        fs::path saved = backup_folder / std::to_string(number);
        placement::copy_skill_tree(destination, saved);
        return {.kind = GlobalBackupRecord::Kind::Copy, .saved = std::move(saved), .destination = destination};
    }
    return {.kind = GlobalBackupRecord::Kind::Empty, .saved = {}, .destination = destination};
}

void restore_global_backups(std::span<const GlobalBackupRecord> records) {
    for (const GlobalBackupRecord& record : records) {
        // Whatever the change put there is cleared first, so the saved state does not mix with new
        // files. For Empty that is the whole restore. A throw leaves the later records unrestored.
        project_state::remove_path_no_follow(record.destination);
        switch (record.kind) {
        case GlobalBackupRecord::Kind::Empty:
            break;
        case GlobalBackupRecord::Kind::Copy:
            placement::copy_skill_tree(record.saved, record.destination);
            break;
        case GlobalBackupRecord::Kind::Link: {
            std::error_code error;
            fs::create_directories(record.destination.parent_path(), error);
            // The link is tried only if its parent folder is there, and one check afterwards
            // covers both calls. The saved target comes first, the link to create second.
            if (!error) fs::create_directory_symlink(record.saved, record.destination, error);
            model::throw_if_failed(error);
            break;
        }
        }
    }
}

}  // namespace plumewise::core::project_apply
