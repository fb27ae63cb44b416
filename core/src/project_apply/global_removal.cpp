/*
 * Plans the removal of global skills and refuses it if something would be lost. The lock is read
 * as a snapshot, the dependency graph decides which skills leave and which stay, and the folders
 * due to go are checked against their locked content. The result is a plan or an exception;
 * deleting the folders is left to the caller. Roots and other locked skills follow different
 * rules, while ids the lock does not list are carried separately.
 */
#include "plumewise/core/project_apply/global_removal.hpp"

#include <algorithm>
#include <optional>

#include "project_apply/removal_refusals.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/model/recorded_digest.hpp"
#include "plumewise/core/model/skill_id.hpp"
#include "plumewise/foundation/files/read_file.hpp"
#include "plumewise/core/project_apply/removal_closure.hpp"

namespace plumewise::core::project_apply {

namespace fs = std::filesystem;
using project_state::EntryKind;
using project_state::is_link;

namespace {

/// A folder the lock knows goes only when the lock vouches for what is in it.
void verify_global_deletion(const fs::path& path, const lock::GlobalLockedSkillEntry& entry,
                            const project_state::FileKindProbe& probe) {
    const EntryKind kind = probe.kind_of(path);
    // A folder that is already gone has nothing to protect, so the lock entry can still be
    // dropped.
    if (kind == EntryKind::Missing) return;
    if (entry.origin.is_editable_local()) {
        // For an editable skill only a link is expected here, with the content living elsewhere. A
        // real folder in its place might hold the sole copy of someone's work, so it is refused.
        if (!is_link(kind)) {
            throw ServiceError::config("editable global skill '" + entry.id + "' is not installed as a link");
        }
        return;
    }
    // With no digest there is no way to tell locked content from edits, so removal stops instead
    // of assuming the folder is unchanged.
    if (!entry.resolved.checksum) {
        throw ServiceError::config("global skill '" + entry.id +
                                   "' has no locked content digest; restore it before removal");
    }
    if (!folder_holds_locked_content(path, *entry.resolved.checksum, entry.id, RemovalScope::Global)) {
        throw ServiceError::config("global skill '" + entry.id + "' is locally modified; Plumewise will not delete it" +
                                   kept_folder_advice(entry.id, path, RemovalScope::Global));
    }
}

}  // namespace

ProjectRemovalPlan plan_global_skill_removal(const lock::GlobalLock& lock, std::span<const std::string> requested) {
    const DependencyGraph graph = lock::global_dependency_lists(lock);
    IdSet installed;
    for (const lock::GlobalLockedSkillEntry& entry : lock.skills) installed.insert(entry.id);
    const IdSet roots(lock.covered_roots.begin(), lock.covered_roots.end());

    IdSet removed_roots;
    IdSet removed_others;
    IdSet unlocked;
    for (const std::string& id : requested) {
        // The check comes before any use of the id, which later becomes a path below the skills
        // folder.
        model::validate_skill_id(id);
        if (roots.contains(id)) {
            removed_roots.insert(id);
            continue;
        }
        // A skill that is not a root may be removed directly only if no root reaches it; otherwise
        // the roots that need it are named in the error.
        if (const auto reaching = roots_reaching(id, roots, graph); !reaching.empty()) {
            throw ServiceError::invalid_operation("Global skill '" + id + "' is required by retained root(s): " +
                                                  join_ids(reaching));
        }
        (installed.contains(id) ? removed_others : unlocked).insert(id);
    }

    // Example: root a needs x and y, root b needs x. Removing a keeps b and x, the removal closure
    // is a, x and y, so a and y leave while x is reported as retained.
    const IdSet retained_roots = set_difference(roots, removed_roots);
    const IdSet keep = closure_of(retained_roots, graph);
    // A skill removed directly takes along what only it reaches, as a removed root does.
    const IdSet removal_closure = closure_of(set_union(removed_roots, removed_others), graph);
    const std::vector<std::string> leaving = to_list(set_difference(removal_closure, keep));
    return ProjectRemovalPlan{
        .manifest_removals = to_list(removed_roots),
        .lock_removals = leaving,
        .folder_removals = leaving,
        .retained = to_list(set_intersection(removal_closure, keep)),
        .unlocked = to_list(unlocked),
        .retained_roots = to_list(retained_roots),
    };
}


GlobalLockSnapshot read_global_lock_snapshot(const fs::path& lock_path) {
    try {
        std::optional<std::string> bytes = foundation::files::read_file_if_exists(lock_path);
        // A missing file and an empty one both give empty bytes, so present records the
        // difference. restore_global_lock_file relies on it to decide between writing and
        // deleting.
        return {.path = lock_path, .bytes = bytes.value_or(""), .present = bytes.has_value()};
    } catch (const fs::filesystem_error& error) {
        throw ServiceError::io(IoError(error.code()));
    }
}

lock::GlobalLock load_global_lock_or_empty(const GlobalLockSnapshot& snapshot) {
    // A missing lock and an empty file are both treated as a fresh lock, so removal can be planned
    // before any global skill was installed.
    if (snapshot.bytes.empty()) return lock::GlobalLock::create();
    return with_context("Failed to load global lock: ", [&] { return lock::GlobalLock::load(snapshot.path); });
}

void reclassify_present_global_folders(ProjectRemovalPlan& plan, const fs::path& skills_dir) {
    keep_existing_unlocked(skills_dir, plan);
}

void verify_global_deletions(const fs::path& skills_dir, const lock::GlobalLock& lock,
                             const std::vector<std::string>& folders, const project_state::FileKindProbe& probe) {
    for (const std::string& id : folders) {
        const auto entry = std::find_if(lock.skills.begin(), lock.skills.end(),
                                        [&](const lock::GlobalLockedSkillEntry& skill) { return skill.id == id; });
        // An id without a lock entry is passed over, which can happen when a dependency is listed
        // but has no entry itself. One refusal throws for the whole list, before the caller has a
        // plan to act on.
        if (entry != lock.skills.end()) verify_global_deletion(skills_dir / id, *entry, probe);
    }
}

ProjectRemovalPlan plan_global_removal(const fs::path& lock_path, const fs::path& skills_dir,
                                       std::span<const std::string> requested) {
    const lock::GlobalLock lock = load_global_lock_or_empty(read_global_lock_snapshot(lock_path));
    ProjectRemovalPlan plan = plan_global_skill_removal(lock, requested);
    // Reclassifying changes the plan in place, so it runs before the plan's folder list is handed
    // to the check. The check comes last and decides whether the plan is returned at all.
    reclassify_present_global_folders(plan, skills_dir);
    verify_global_deletions(skills_dir, lock, plan.folder_removals);
    return plan;
}

}  // namespace plumewise::core::project_apply
