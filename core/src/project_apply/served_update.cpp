/*
 * Updates a set of targets in a served project and gives one result per target, sorted by id.
 * Targets that cannot move are answered at once; the others are probed in a scratch service,
 * resolved, compared with the lock and the installed folders, and the changed ones applied as a
 * single plan. A check follows the same path but stops before the apply. UpdateRun carries the
 * state between these steps: a target stays in its remaining list until it fails, and failed
 * targets have already received their result.
 */
#include "plumewise/core/project_apply/served_update.hpp"

#include <algorithm>
#include <map>
#include <utility>

#include "plumewise/core/manifest/manifest_loading.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/lock/dependency_view.hpp"
#include "plumewise/core/model/origin_equivalence.hpp"
#include "plumewise/core/project_apply/change_plan.hpp"
#include "plumewise/core/project_apply/plan_parts.hpp"
#include "plumewise/core/project_apply/project_apply.hpp"
#include "plumewise/core/project_apply/removal_closure.hpp"
#include "plumewise/core/resolution/resolution_runs.hpp"
#include "plumewise/core/resolution/scratch_resolution.hpp"
#include "plumewise/core/service/plumewise_service.hpp"
#include "plumewise/foundation/containers/sort_unique.hpp"
#include "project_apply/unmoved_content.hpp"

namespace plumewise::core::project_apply {

namespace {

namespace fs = std::filesystem;
using foundation::containers::sorted_unique;
using resolution::ResolutionOutcome;
using resolution::ResolutionRoot;
using resolution::SelectedSkill;

/// Why a target cannot move, or none when it can be updated.
std::optional<std::string> immutable_reason(const model::Origin& desired) {
    // Tags and commits are the git refs treated as fixed; other kinds of ref fall through and can
    // be updated.
    if (const auto* git = desired.get_if<model::GitOrigin>()) {
        if (git->ref.kind() == model::GitRef::Kind::Tag)
            return "pinned to git tag '" + git->ref.name() + "'; tags do not move";
        if (git->ref.kind() == model::GitRef::Kind::Commit) {
            return "pinned to git commit '" + git->ref.name() + "'; commits do not move";
        }
    }
    if (desired.is_editable_local()) {
        return std::string(
            "editable local install is a live symlink to the source directory; there is nothing to "
            "re-fetch");
    }
    return std::nullopt;
}

const std::string& id_of(const UpdateTarget& target) { return target.entry.request.skill_id; }

std::vector<ResolutionRoot> roots_of(const std::vector<const UpdateTarget*>& targets) {
    std::vector<ResolutionRoot> roots;
    for (const UpdateTarget* target : targets) {
        roots.push_back(
            {.origin = target->desired, .groups = target->entry.request.groups, .skill_id = id_of(*target)});
    }
    return roots;
}

// Null stands both for no lock and for no entry with this id. The pointer reaches into the lock,
// so it is valid only as long as the lock is unchanged.
const lock::ProjectLockedSkillEntry* lock_entry(const std::optional<lock::ProjectLock>& lock, const std::string& id) {
    if (!lock) return nullptr;
    const auto found = std::find_if(lock->skills.begin(), lock->skills.end(),
                                    [&](const lock::ProjectLockedSkillEntry& entry) { return entry.id == id; });
    return found == lock->skills.end() ? nullptr : &*found;
}

bool installed_as_locked(const SelectedSkill& skill, const std::optional<lock::ProjectLock>& lock,
                         const fs::path& project_root, const fs::path& skills_dir) {
    const lock::ProjectLockedSkillEntry* entry = lock_entry(lock, skill.skill_id());
    if (entry == nullptr) return false;
    // The locked origin is normalized against the project root first, so that a local path is
    // compared in the same form. Groups and dependencies are compared without regard to order or
    // repeats: dev, test equals test, dev, dev. The folder check stands last, so it is reached
    // only when the recorded facts already agree.
    return model::origins_equivalent(model::normalize_local_origin_path(entry->origin, project_root), skill.origin,
                              skill.resolved().version) &&
           entry->resolved == skill.resolved() && sorted_unique(entry->groups) == sorted_unique(skill.groups) &&
           sorted_unique(entry->dependencies) == sorted_unique(skill.dependencies) &&
           installed_folder_matches(skill.skill_id(), skill.origin, *entry, skills_dir);
}

IdSet dependency_closure(const DependencyGraph& graph, const std::string& id) { return closure_of(IdSet{id}, graph); }

/// The resolved skills' dependency lists; the outcome must outlive it.
DependencyGraph selected_graph(const ResolutionOutcome& outcome) {
    DependencyGraph graph;
    for (const SelectedSkill& skill : outcome.selected) graph[skill.skill_id()] = skill.dependencies;
    return graph;
}

/// One update run: the remaining targets and the results given so far.
class UpdateRun {
public:
    // The members are initialized in declaration order, and facts_ is computed from lock_, so
    // lock_ must stay declared before it. The files, service and seams are held by reference and
    // must outlive the run.
    UpdateRun(const ServedFiles& files, service::PlumewiseService& service, bool check, const UpdateSeams& seams)
        : files_(files),
          service_(service),
          check_(check),
          seams_(seams),
          lock_(load_lock_or_none(files.project_root)),
          facts_(locked_facts_of(lock_)),
          depth_(served_install_depth(files)) {}

    // Pointers to the elements of targets are kept in remaining_, so the vector must stay alive
    // and unchanged throughout. The results are moved out at the end, which makes an instance good
    // for one run.
    std::vector<SkillUpdateResult> run(const std::vector<UpdateTarget>& targets) {
        for (const UpdateTarget& target : targets) {
            if (std::optional<std::string> reason = immutable_reason(target.desired)) {
                // An immutable target still reports its locked version when the lock has one.
                const auto locked = facts_.find(id_of(target));
                results_.push_back({id_of(target), "immutable", std::move(reason),
                                    locked == facts_.end() ? std::nullopt : std::optional(locked->second.version)});
            } else {
                remaining_.push_back(&target);
            }
        }
        if (!remaining_.empty()) update_remaining();
        // Immutable and failing targets were recorded ahead of the others, so the results need
        // sorting by id.
        std::stable_sort(results_.begin(), results_.end(),
                         [](const SkillUpdateResult& a, const SkillUpdateResult& b) { return a.id < b.id; });
        return std::move(results_);
    }

private:
    // An unreadable manifest does not stop the run: a depth of 5 is used instead.
    static std::uint32_t served_install_depth(const ServedFiles& files) {
        try {
            return install_depth_settings(manifest::load_project_manifest(files.project_file)).first;
        } catch (const std::exception&) {
            return 5;
        }
    }

    ResolutionOutcome probe(const std::vector<const UpdateTarget*>& targets) const {
        return resolution::resolve_in_scratch_service(roots_of(targets), service_, facts_, depth_);
    }

    // Clearing the list matters as much as the results, since a target left in it could be given a
    // second one.
    void fail_remaining(const std::string& reason) {
        for (const UpdateTarget* target : remaining_)
            results_.push_back({id_of(*target), "error", reason, std::nullopt});
        remaining_.clear();
    }

    /// The probe of every remaining target; a failed batch is probed target by target, the
    /// failing ones dropped with their error, and the rest once more as one batch.
    std::optional<ResolutionOutcome> probe_remaining() {
        // The batch error is dropped because it does not tell which targets are to blame; the
        // single probes below find out. If b of a, b and c fails alone, b gets its error and a and
        // c are probed again together.
        try {
            return probe(remaining_);
        } catch (const ServiceError&) {
        }
        std::vector<const UpdateTarget*> passing;
        for (const UpdateTarget* target : remaining_) {
            try {
                // Only whether this throws matters; the outcome is discarded because the final one
                // must cover the passing targets together.
                probe({target});
                passing.push_back(target);
            } catch (const ServiceError& error) {
                results_.push_back({id_of(*target), "error", error.what(), std::nullopt});
            }
        }
        remaining_ = std::move(passing);
        if (remaining_.empty()) return std::nullopt;
        // Targets that pass one by one can still fail in combination, and then they all carry the
        // same error.
        try {
            return probe(remaining_);
        } catch (const ServiceError& error) {
            fail_remaining(error.what());
            return std::nullopt;
        }
    }

    // A check settles for the scratch outcome. A real run resolves again against the service
    // itself, using the targets that survived the probe.
    std::optional<ResolutionOutcome> resolve_remaining(std::optional<ResolutionOutcome> probed) {
        if (check_) return probed;
        try {
            return resolution::run_resolution(roots_of(remaining_), service_, facts_, depth_, false);
        } catch (const ServiceError& error) {
            fail_remaining(error.what());
            return std::nullopt;
        }
    }

    /// The remaining targets whose installation would change, in target order.
    std::vector<const UpdateTarget*> changed_targets(const ResolutionOutcome& outcome) const {
        IdSet changed_ids;
        for (const SelectedSkill& skill : outcome.selected) {
            if (!installed_as_locked(skill, lock_, files_.project_root, files_.skills_dir)) {
                changed_ids.insert(skill.skill_id());
            }
        }
        const DependencyGraph new_graph = selected_graph(outcome);
        // Without a lock the old graph is empty, so the comparison below is made against a graph
        // with no recorded dependencies.
        const DependencyGraph old_graph = lock_ ? lock::dependency_map(*lock_).dependencies : DependencyGraph{};
        std::vector<const UpdateTarget*> changed;
        for (const UpdateTarget* target : remaining_) {
            const IdSet closure = dependency_closure(new_graph, id_of(*target));
            const bool holds_changed = std::any_of(closure.begin(), closure.end(),
                                                   [&](const std::string& id) { return changed_ids.contains(id); });
            // The origin test catches a target whose content is the same but whose manifest entry
            // has to be rewritten.
            if (closure != dependency_closure(old_graph, id_of(*target)) || holds_changed ||
                target->desired != target->entry.request.origin) {
                changed.push_back(target);
            }
        }
        return changed;
    }

    // Narrows the outcome to what the changed targets need. If only a changed and a depends on b,
    // the items are a and b, while the skills of unchanged targets are left out unless a closure
    // shares them.
    ProjectSkillPlan plan_of(ResolutionOutcome outcome,
                                            const std::vector<const UpdateTarget*>& changed) const {
        const DependencyGraph new_graph = selected_graph(outcome);
        IdSet needed;
        // The closures must be complete before the loop below moves skills out of the outcome,
        // because the graph depends on it.
        for (const UpdateTarget* target : changed) needed.merge(dependency_closure(new_graph, id_of(*target)));

        ProjectSkillPlan plan;
        for (SelectedSkill& skill : outcome.selected) {
            if (needed.contains(skill.skill_id())) plan.items.push_back(std::move(skill));
        }
        for (const UpdateTarget* target : changed) {
            plan.covered_roots.push_back(id_of(*target));
            plan.manifest_updates.push_back(
                {.origin = target->desired, .skill_id = id_of(*target), .groups = target->entry.request.groups});
            // The expectation holds the request as it was declared, while the update above holds
            // the desired origin; the two differ when the origin is being changed.
            plan.manifest_expectations.push_back({id_of(*target), target->entry.request});
        }
        if (lock_) note_planned_lock(plan, *lock_, plan.covered_roots, plan.items);
        return plan;
    }

    /// Applies the plan unless this is a dry run; false after a failure, which every remaining
    /// target then carries.
    bool carry_out(ProjectSkillPlan plan) {
        try {
            // Without a lock nothing was recorded to check against: a dry run then reports what the
            // resolution changes, and a real run is still refused by the apply's own checks.
            if (lock_ || !check_) prepare_project_apply(plan, files_.project_root, files_.skills_dir);
            // A check ends here, after the preparation has had its chance to refuse and before the
            // seam and the apply.
            if (check_) return true;
            if (seams_.between_plan_and_apply) seams_.between_plan_and_apply();
            apply_project_plan(std::move(plan), service_, files_.project_root);
        } catch (const ServiceError& error) {
            fail_remaining(error.what());
            return false;
        }
        // Outside the try block, so an error from reindexing propagates instead of being recorded
        // as a failed update of skills that were already applied.
        reindex_after_apply(service_);
        return true;
    }

    // Runs the steps for the movable targets in their required order. Wherever a step fails for
    // the whole batch, fail_remaining has already written the results, so returning early loses
    // none.
    void update_remaining() {
        std::optional<ResolutionOutcome> outcome = resolve_remaining(probe_remaining());
        if (!outcome) return;
        // This works on the selected skills in place, so it has to come before the versions and
        // the changed targets are derived from them.
        if (lock_) keep_locked_commits_of_unmoved_content(outcome->selected, locked_contents(*lock_, files_.project_root));
        // The versions are copied out now because the outcome is moved into the plan before the
        // results are written.
        std::map<std::string, std::string> versions;
        for (const SelectedSkill& skill : outcome->selected)
            versions.emplace(skill.skill_id(), skill.resolved().version);

        const std::vector<const UpdateTarget*> changed = changed_targets(*outcome);
        if (!changed.empty() && !carry_out(plan_of(std::move(*outcome), changed))) return;
        for (const UpdateTarget* target : remaining_) {
            // Compared by pointer, so the answer is for this very target and not for another with
            // the same id.
            const bool moved = std::find(changed.begin(), changed.end(), target) != changed.end();
            const auto version = versions.find(id_of(*target));
            // A changed target reads would_update in a check and updated after an apply; the
            // others read up_to_date. The version is the newly resolved one, or none if the target
            // was not among the selected skills.
            results_.push_back({id_of(*target), moved ? (check_ ? "would_update" : "updated") : "up_to_date",
                                std::nullopt,
                                version == versions.end() ? std::nullopt : std::optional(version->second)});
        }
    }

    const ServedFiles& files_;
    service::PlumewiseService& service_;
    bool check_;
    const UpdateSeams& seams_;
    // Loaded once at construction; the facts, the comparison and the plan all work from this same
    // copy.
    std::optional<lock::ProjectLock> lock_;
    resolution::LockedFacts facts_;
    std::uint32_t depth_;
    std::vector<const UpdateTarget*> remaining_;
    std::vector<SkillUpdateResult> results_;
};

}  // namespace

// Each call builds a fresh run, so no lock, facts or results carry over from an earlier update.
std::vector<SkillUpdateResult> update_served_skills(const std::vector<UpdateTarget>& targets, bool check,
                                                    const ServedFiles& files, service::PlumewiseService& service,
                                                    const UpdateSeams& seams) {
    return UpdateRun(files, service, check, seams).run(targets);
}

}  // namespace plumewise::core::project_apply
