/*
 * Works out what removing the requested skills would take from the manifest, the lock and the
 * skills folder, and refuses requests that cannot be honoured. The project files are reduced to id
 * sets and a dependency graph, and set arithmetic over the closures of the removed and the
 * retained roots gives the plan. The disk is then consulted, to find unlocked folders that exist
 * and to refuse deleting locked ones whose content differs from the lock. The same steps run again
 * under the writer lease before a removal is carried out.
 */
#include "plumewise/core/project_apply/project_removal.hpp"

#include <algorithm>
#include <string>

#include "project_apply/removal_refusals.hpp"
#include "plumewise/core/lock/dependency_view.hpp"
#include "plumewise/core/lock/existing_lock.hpp"
#include "plumewise/core/manifest/manifest_loading.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/model/project_files.hpp"
#include "plumewise/core/model/recorded_digest.hpp"
#include "plumewise/core/model/skill_id.hpp"
#include "plumewise/core/project_apply/removal_closure.hpp"
#include "plumewise/core/project_state/managed_entry.hpp"

namespace plumewise::core::project_apply {

namespace fs = std::filesystem;

namespace {

/// The sets of the project that decide what a removal may take and what it must keep.
struct ProjectSets {
    IdSet locked;
    IdSet manifest_ids;
    IdSet roots;
    IdSet bundle_members;
    IdSet overrides;
    DependencyGraph graph;
};

ProjectSets project_sets(const ProjectRemovalInputs& inputs) {
    const lock::ProjectLock& lock = inputs.lock;
    ProjectSets sets;
    for (const lock::ProjectLockedSkillEntry& entry : lock.skills) sets.locked.insert(entry.id);
    if (inputs.manifest.dependencies) {
        for (const auto& entry : inputs.manifest.dependencies->entries) sets.manifest_ids.insert(entry.first);
    }
    // Covered roots are used when the lock records them, else the entries at depth 0; manifest ids
    // are added either way. With none recorded, a at depth 0, b at depth 1 and c in the manifest,
    // the roots are a and c.
    if (!lock.covered_roots.empty()) {
        sets.roots.insert(lock.covered_roots.begin(), lock.covered_roots.end());
    } else {
        for (const lock::ProjectLockedSkillEntry& entry : lock.skills) {
            if (entry.depth == 0) sets.roots.insert(entry.id);
        }
    }
    sets.roots.insert(sets.manifest_ids.begin(), sets.manifest_ids.end());
    for (const lock::ProjectLockedBundleEntry& bundle : lock.bundles) {
        for (const lock::ProjectLockedBundleMember& member : bundle.members) sets.bundle_members.insert(member.id);
    }
    for (const lock::ProjectLockedPersonalOverride& entry : lock.overrides) sets.overrides.insert(entry.id);
    sets.graph = dependency_map(lock).dependencies;
    return sets;
}

std::vector<std::string> bundles_owning(const lock::ProjectLock& lock, const std::string& id) {
    IdSet owners;
    for (const lock::ProjectLockedBundleEntry& bundle : lock.bundles) {
        const bool member = std::any_of(bundle.members.begin(), bundle.members.end(),
                                        [&](const lock::ProjectLockedBundleMember& m) { return m.id == id; });
        if (member) owners.insert(bundle.id);
    }
    return to_list(owners);
}

const lock::ProjectLockedSkillEntry* lock_entry(const lock::ProjectLock& lock, const std::string& id) {
    const auto found = std::find_if(lock.skills.begin(), lock.skills.end(),
                                    [&](const lock::ProjectLockedSkillEntry& entry) { return entry.id == id; });
    return found == lock.skills.end() ? nullptr : &*found;
}

// A folder that is not there passes, as there is nothing to lose. An editable skill must be a
// link, since a real directory in its place may hold someone's work; it needs no checksum. Other
// skills must have a recorded checksum and match it.
void check_removable_folder(const fs::path& folder, const lock::ProjectLockedSkillEntry& entry) {
    const std::optional<fs::file_type> type = project_state::own_file_type(folder);
    if (!type) return;
    if (entry.origin.is_editable_local()) {
        if (*type != fs::file_type::symlink) {
            throw ServiceError::invalid_operation("Editable skill '" + entry.id +
                                                  "' is not installed as a link; refusing to delete its directory");
        }
        return;
    }
    if (!entry.resolved.checksum) {
        throw ServiceError::invalid_operation("Skill '" + entry.id +
                                              "' has no locked content digest; restore it before removal so "
                                              "Plumewise can protect local edits");
    }
    if (!folder_holds_locked_content(folder, *entry.resolved.checksum, entry.id, RemovalScope::Project)) {
        throw ServiceError::invalid_operation("Skill '" + entry.id + "' is locally modified; Plumewise will not delete it" +
                                              kept_folder_advice(entry.id, folder, RemovalScope::Project));
    }
}

}  // namespace

ProjectRemovalInputs load_removal_inputs(const fs::path& project_root) {
    ProjectRemovalInputs inputs{.manifest = {}, .lock = {}};
    inputs.manifest = with_context("Failed to load skill-project.toml: ", [&] { return manifest::load_project_manifest(project_root / model::kProjectManifestFileName); });
    inputs.lock = lock::load_lock_or_create(project_root / model::kLockFileName);
    return inputs;
}

ProjectRemovalPlan compute_removal_plan(const ProjectRemovalInputs& inputs, std::span<const std::string> requested) {
    const ProjectSets sets = project_sets(inputs);
    IdSet removal;
    IdSet unlocked;
    for (const std::string& id : requested) {
        // Overrides are tested first, so even a root is refused while it has one.
        if (sets.overrides.contains(id)) {
            throw ServiceError::invalid_operation("Skill '" + id +
                                                  "' has a personal bundle override; reset the override before "
                                                  "removing it");
        }
        // A root is accepted even if another root needs it. With manifest roots a and b and a
        // needing b, removing b takes it out of the manifest only; its lock entry and folder stay,
        // and b is reported as retained.
        if (sets.roots.contains(id)) {
            removal.insert(id);
            continue;
        }
        if (const auto roots = roots_reaching(id, sets.roots, sets.graph); !roots.empty()) {
            throw ServiceError::invalid_operation("Skill '" + id + "' is required by retained root(s): " +
                                                  join_ids(roots));
        }
        if (sets.bundle_members.contains(id)) {
            throw ServiceError::invalid_operation("Skill '" + id + "' is managed by installed bundle(s): " +
                                                  join_ids(bundles_owning(inputs.lock, id)));
        }
        (sets.locked.contains(id) ? removal : unlocked).insert(id);
    }

    // Example: roots a and b, a needing c and d, b needing c, all locked. Removing a gives a keep
    // of b and c and a removal_closure of a, c and d, so a and d leave the lock and the skills
    // folder while c is retained.
    const IdSet retained_roots = set_difference(sets.roots, removal);
    const IdSet keep = closure_of(retained_roots, sets.graph);
    const IdSet removal_closure = closure_of(removal, sets.graph);
    // held is wider than keep. If d in the example were a bundle member, its own lock entry would
    // still go, but its folder would stay and d would be listed as retained.
    const IdSet held = set_union(set_union(keep, sets.bundle_members), sets.overrides);
    return ProjectRemovalPlan{
        .manifest_removals = to_list(set_intersection(removal, sets.manifest_ids)),
        .lock_removals = to_list(set_intersection(set_difference(removal_closure, keep), sets.locked)),
        .folder_removals = to_list(set_intersection(set_difference(removal_closure, held), sets.locked)),
        .retained = to_list(set_intersection(removal_closure, held)),
        .unlocked = to_list(unlocked),
        .retained_roots = to_list(retained_roots),
    };
}

void keep_existing_unlocked(const fs::path& skills_dir, ProjectRemovalPlan& plan) {
    // With a in folder_removals and x and y unlocked, of which only x exists on disk, unlocked
    // becomes x and folder_removals becomes a and x. The set keeps an id from being listed twice.
    std::erase_if(plan.unlocked, [&](const std::string& id) { return !project_state::own_file_type(skills_dir / id).has_value(); });
    IdSet folders(plan.folder_removals.begin(), plan.folder_removals.end());
    folders.insert(plan.unlocked.begin(), plan.unlocked.end());
    plan.folder_removals = to_list(folders);
}

void check_removable_folders(const fs::path& skills_dir, const lock::ProjectLock& lock,
                             const std::vector<std::string>& folder_removals) {
    for (const std::string& id : folder_removals) {
        // An id without a lock entry has no recorded checksum to compare with, so it is passed
        // over.
        if (const lock::ProjectLockedSkillEntry* entry = lock_entry(lock, id)) check_removable_folder(skills_dir / id, *entry);
    }
}

ProjectRemovalPlan plan_project_skill_removal(const fs::path& project_root, const fs::path& skills_dir,
                                              std::span<const std::string> requested) {
    // Ids are validated before the project files are read, because later they are joined to
    // skills_dir to form paths.
    for (const std::string& id : requested) model::validate_skill_id(id);
    const ProjectRemovalInputs inputs = load_removal_inputs(project_root);
    ProjectRemovalPlan plan = compute_removal_plan(inputs, requested);
    keep_existing_unlocked(skills_dir, plan);
    // No lease is taken here, so the result can go stale; remove_project_skills compares it with a
    // second plan before acting on it.
    check_removable_folders(skills_dir, inputs.lock, plan.folder_removals);
    return plan;
}

}  // namespace plumewise::core::project_apply
