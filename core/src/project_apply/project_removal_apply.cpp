/*
 * Removes skills from a project under a writer lease. The plan is first made without the lease,
 * then made again under it, and the work goes on only if both agree. The project files read for
 * the second plan are edited in memory and saved, the folders go after them, and a rollback
 * journal captured beforehand puts things back when a step fails with a ServiceError. What stays
 * in the lock gets its parents and depths worked out afresh from the retained roots.
 */
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "plumewise/core/lock/dependency_view.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/model/project_files.hpp"
#include "plumewise/core/project_apply/project_removal.hpp"
#include "plumewise/core/project_state/file_rollback.hpp"
#include "plumewise/core/project_state/managed_paths.hpp"
#include "plumewise/core/project_state/state_change.hpp"
#include "plumewise/core/project_state/writer_lease.hpp"
#include "project_apply/lease_labels.hpp"
#include "project_apply/project_removal_seams.hpp"
#include "plumewise/core/project_apply/removal_closure.hpp"

namespace plumewise::core::project_apply {

namespace fs = std::filesystem;

namespace {

/// The second plan, under the lease: it must equal the first, and its folders must be safe to
/// delete. Returns the project files it was computed from.
ProjectRemovalInputs replan_under_lease(const fs::path& project_root, const fs::path& skills_dir,
                                        std::span<const std::string> requested, const ProjectRemovalPlan& first) {
    // The same steps as the first planning, in the same order; without keep_existing_unlocked the
    // two plans could differ although nothing had changed.
    ProjectRemovalInputs inputs = load_removal_inputs(project_root);
    ProjectRemovalPlan second = compute_removal_plan(inputs, requested);
    keep_existing_unlocked(skills_dir, second);
    if (second != first) {
        throw ServiceError::invalid_operation(
            "Project state changed after the removal plan was prepared; retry the command");
    }
    // Equal plans show only that the ids match. A folder edited in between leaves the plan as it
    // was, so its content is checked again here.
    check_removable_folders(skills_dir, inputs.lock, second.folder_removals);
    return inputs;
}

void drop_removed_entries(ProjectRemovalInputs& inputs, const ProjectRemovalPlan& plan) {
    if (inputs.manifest.dependencies) {
        for (const std::string& id : plan.manifest_removals) inputs.manifest.dependencies->entries.erase(id);
    }
    const IdSet leaving(plan.lock_removals.begin(), plan.lock_removals.end());
    std::erase_if(inputs.lock.skills, [&](const lock::ProjectLockedSkillEntry& entry) { return leaving.contains(entry.id); });
    // Comes after the erase, so the graph is built from the entries that stay and a removed skill
    // is nobody's parent.
    recompute_lock_graph(inputs.lock, plan.retained_roots);
}

/// The files first, the folders last: a removal cut short among the deletions leaves a lock that no
/// longer names the folders being deleted, never a locked skill with half its folder gone.
void write_removal(const fs::path& project_root, const fs::path& skills_dir, const ProjectRemovalInputs& inputs,
                   const ProjectRemovalPlan& plan) {
    with_context("Failed to save skill-project.toml: ", [&] { inputs.manifest.save(project_root / model::kProjectManifestFileName); });
    with_context("Failed to save skills.lock: ", [&] { inputs.lock.save(project_root / model::kLockFileName); });
    for (const std::string& id : plan.folder_removals) {
        project_state::remove_installed_skill_folder(skills_dir, id);
    }
}

/// Puts the project back after `error` and releases the lease (a failed release is thrown
/// instead). When the restore fails too, the lease keeps its recovery markers.
void undo_removal(project_state::FileRollback journal, project_state::WriterLease lease, const ServiceError& error) {
    try {
        // On success this returns normally and the caller rethrows the original error. Only a
        // RestoreError is reworded to carry both messages; other errors pass through.
        undo_failed_change(std::move(journal), project_state::LeaseHold(std::move(lease)));
    } catch (const project_state::RestoreError& restore) {
        throw ServiceError::custom("Removal failed: " + std::string(error.what()) +
                                   "; recovery also failed: " + restore.what());
    }
}

}  // namespace

ProjectRemovalPlan remove_project_skills(const fs::path& project_root, const fs::path& skills_dir,
                                         std::span<const std::string> requested) {
    return remove_project_skills(project_root, skills_dir, requested, RemovalSeams{});
}

ProjectRemovalPlan remove_project_skills(const fs::path& project_root, const fs::path& skills_dir,
                                         std::span<const std::string> requested, const RemovalSeams& seams) {
    ProjectRemovalPlan plan = plan_project_skill_removal(project_root, skills_dir, requested);
    if (seams.between_plans) seams.between_plans();

    project_state::WriterLease lease = project_state::WriterLease::acquire(project_root, skills_dir, kProjectRemovalLease);
    std::optional<ProjectRemovalInputs> inputs;
    std::optional<project_state::FileRollback> journal;
    try {
        inputs = replan_under_lease(project_root, skills_dir, requested, plan);
        // Captured before the first write. A plan that changes nothing leaves journal empty, and
        // that is what the early return below goes by.
        if (plan.changes_anything()) journal = project_state::FileRollback::capture(project_root, skills_dir, plan.folder_removals, std::nullopt, &lease);
    } catch (...) {
        std::move(lease).release();  // a failed release replaces the error
        throw;
    }
    if (!journal) {
        std::move(lease).release();
        return plan;
    }

    try {
        drop_removed_entries(*inputs, plan);
        if (seams.before_changes) seams.before_changes();
        write_removal(project_root, skills_dir, *inputs, plan);
    } catch (const ServiceError& error) {
        undo_removal(std::move(*journal), std::move(lease), error);
        throw;
    }
    // Dropped before the release: if the release threw first, the journal would still be live
    // while unwinding and would keep its backups.
    journal.reset();
    std::move(lease).release();
    return plan;
}

// Walks the graph breadth first from the roots, so a skill's depth is its shortest distance from
// one. With roots a and b, both needing c, and c needing d, the depths are a 0, b 0, c 1 and d 2;
// c is required by a and b, d by c.
void recompute_lock_graph(lock::ProjectLock& lock, const std::vector<std::string>& roots) {
    lock.covered_roots = roots;
    const DependencyGraph graph = dependency_map(lock).dependencies;

    std::map<std::string, std::uint32_t, std::less<>> depths;
    std::map<std::string, IdSet, std::less<>> parents;
    std::deque<std::string> pending;
    for (const std::string& root : roots) {
        if (depths.emplace(root, 0).second) pending.push_back(root);
    }
    while (!pending.empty()) {
        const std::string id = std::move(pending.front());
        pending.pop_front();
        const auto dependencies = graph.find(id);
        if (dependencies == graph.end()) continue;
        const std::uint32_t depth = depths.at(id);
        for (const std::string& dependency : dependencies->second) {
            // Recorded before the depth test, so a skill met again still gains the further parent.
            // The emplace below succeeds once per id, which queues each skill a single time and
            // ends the walk on cycles.
            parents[dependency].insert(id);
            if (depths.emplace(dependency, depth + 1).second) pending.push_back(dependency);
        }
    }

    for (lock::ProjectLockedSkillEntry& entry : lock.skills) {
        const auto depth = depths.find(entry.id);
        // An entry that no root reaches keeps its stored depth, but its required_by becomes empty
        // and its parent_skill is cleared.
        if (depth != depths.end()) entry.depth = depth->second;
        const auto found = parents.find(entry.id);
        entry.required_by = found == parents.end() ? std::vector<std::string>{} : to_list(found->second);
        entry.parent_skill = entry.required_by.empty() ? std::nullopt : std::optional(entry.required_by.front());
    }
}

}  // namespace plumewise::core::project_apply
