/*
 * Turns a project's selected dependencies into an install plan without placing anything.
 * `plan_dependency_install` either follows the lock exactly or goes through `plan_normally`, which
 * splits the selection into roots the lock knows and roots it does not, plans each part and merges
 * the nodes. Lock entries are checked for matching origin and integrity data before they are used.
 * The finished plan also carries the lock and the manifest requests it was based on.
 * `select_dependency_groups` narrows the declared dependencies by group, with unknown names
 * refused.
 */
#include "plumewise/core/project_apply/install_plan.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/model/origin_equivalence.hpp"
#include "plumewise/core/project_apply/change_plan.hpp"
#include "plumewise/core/project_apply/install_lock_plan.hpp"
#include "plumewise/core/project_apply/request_refusal.hpp"
#include "plumewise/core/resolution/resolution_runs.hpp"
#include "plumewise/foundation/containers/id_index.hpp"
#include "plumewise/foundation/containers/sort_unique.hpp"

namespace plumewise::core::project_apply {

namespace {

namespace fs = std::filesystem;
using lock::ProjectLock;
using lock::ProjectLockedSkillEntry;
using resolution::SelectedSkill;
using foundation::containers::sorted_unique;

const std::string kDefaultGroup = "default";

// A dependency without groups counts as a member of `default`, so group filters can select or
// exclude it by that name.
std::vector<std::string> groups_of(const ProjectDependency& dependency) {
    const std::vector<std::string>& groups = dependency.request.groups;
    return groups.empty() ? std::vector<std::string>{kDefaultGroup} : groups;
}

bool in_any(const ProjectDependency& dependency, const std::vector<std::string>& names) {
    const std::vector<std::string> groups = groups_of(dependency);
    return std::any_of(groups.begin(), groups.end(), [&](const std::string& group) {
        return std::find(names.begin(), names.end(), group) != names.end();
    });
}

using LockedIndex = foundation::containers::IdIndex<ProjectLockedSkillEntry>;

// Asks about covered roots, not about locked skills: a skill that is locked only as a dependency
// of another one has an entry but is not covered.
bool covers(const ProjectLock& lock, const std::string& id) {
    return std::find(lock.covered_roots.begin(), lock.covered_roots.end(), id) != lock.covered_roots.end();
}

// Not foundation::text::join: an empty id (a manifest key `""`, read unchecked) adds no separator.
std::string joined(const std::vector<std::string>& ids) {
    std::string text;
    for (const std::string& id : ids) text += (text.empty() ? "" : ", ") + id;
    return text;
}

std::string update_hint(const std::string& id) { return "; run `plumewise skill update " + id + "`"; }

std::vector<std::string> ids_of(const std::vector<ProjectDependency>& dependencies) {
    std::vector<std::string> ids;
    for (const ProjectDependency& dependency : dependencies) ids.push_back(dependency.request.skill_id);
    return ids;
}

/// --lock: every selected dependency must be a root the lock covers, each locked as declared.
resolution::ResolutionOutcome plan_exactly_locked(const InstallPlanInput& input,
                                                        service::PlumewiseService& resolver) {
    if (input.lock == nullptr) {
        throw ServiceError::config("skills.lock not found. Run 'plumewise project install' first to create it.");
    }
    const ProjectLock& lock = *input.lock;
    // Coverage is tested before integrity, because an entry in `lock.skills` alone does not show
    // that the id was locked as a root.
    const bool all_covered = std::all_of(input.selected.begin(), input.selected.end(), [&](const ProjectDependency& d) {
        return covers(lock, d.request.skill_id);
    });
    if (!all_covered) {
        throw ServiceError::config("skills.lock does not contain compatible complete coverage for: " +
                               joined(sorted_unique(ids_of(input.selected))));
    }
    require_lock_integrity(lock.skills, input.selected, input.project_root);
    return build_install_plan(input.selected, input.project_root, resolver, lock, input.install_depth, input.offline,
                              /*exactly_locked=*/true);
}

/// Adds the unlocked roots' nodes to the locked ones: a skill reached from both must be the same
/// content from the same source, and then carries the parents, groups and dependencies of both.
void merge_nodes(std::vector<SelectedSkill>& nodes, std::vector<SelectedSkill> added) {
    // Added nodes are moved in when their id is new and folded into the existing node otherwise. A
    // conflict throws midway and leaves `nodes` partly merged, so the caller must drop the list,
    // as `plan_normally` does by letting the exception pass.
    for (SelectedSkill& node : added) {
        const auto existing = std::find_if(nodes.begin(), nodes.end(),
                                           [&](const SelectedSkill& n) { return n.skill_id() == node.skill_id(); });
        if (existing == nodes.end()) {
            nodes.push_back(std::move(node));
            continue;
        }
        // Origins are compared for equivalence, given the resolved version, while the resolved
        // data must be equal in full. Otherwise one skill folder would have to hold two different
        // contents.
        if (!model::origins_equivalent(existing->origin, node.origin, existing->resolved().version) ||
            existing->resolved() != node.resolved()) {
            throw ServiceError::config("dependency '" + node.skill_id() + "' resolves incompatibly across selected roots");
        }
        // Joins both lists, then sorts and removes duplicates: `dev, test` with `default, dev`
        // gives `default, dev, test`.
        const auto united = [](std::vector<std::string> a, const std::vector<std::string>& b) {
            a.insert(a.end(), b.begin(), b.end());
            return sorted_unique(std::move(a));
        };
        existing->required_by = united(existing->required_by, node.required_by);
        // The shortest path to a root wins: a skill at depth 2 below a locked root and depth 1
        // below an unlocked one is kept at depth 1.
        existing->depth = std::min(existing->depth, node.depth);
        existing->groups = united(existing->groups, node.groups);
        existing->dependencies = united(existing->dependencies, node.dependencies);
    }
}

resolution::ResolutionOutcome resolve_unlocked(std::vector<ProjectDependency> unlocked,
                                                     const InstallPlanInput& input,
                                                     service::PlumewiseService& resolver) {
    // Sorting by id makes the order of roots independent of the order in which the manifest
    // declares them. The parameter is taken by value so the caller's list is not reordered.
    std::sort(unlocked.begin(), unlocked.end(), [](const ProjectDependency& a, const ProjectDependency& b) {
        return a.request.skill_id < b.request.skill_id;
    });
    std::vector<resolution::ResolutionRoot> roots;
    for (const ProjectDependency& dependency : unlocked) {
        roots.push_back({.origin = dependency.request.origin,
                         .groups = dependency.request.groups,
                         .skill_id = dependency.request.skill_id});
    }
    // The empty third argument means that no locked nodes are pinned for this run. Agreement with
    // the locked part is checked afterwards in `merge_nodes`.
    return resolution::run_resolution(roots, resolver, {}, input.install_depth, input.offline);
}

// What either planning path hands to `plan_dependency_install`. `lock_only` is true when no root
// had to be resolved outside the lock.
struct PlannedNodes {
    std::vector<SelectedSkill> nodes;
    std::vector<std::string> refreshed_repositories;
    bool lock_only = false;
};

/// Locked roots follow the lock (a changed origin is refused rather than re-resolved); only the
/// roots the lock does not know are resolved.
PlannedNodes plan_normally(const InstallPlanInput& input, service::PlumewiseService& resolver) {
    std::vector<ProjectDependency> locked;
    std::vector<ProjectDependency> unlocked;
    locked.reserve(input.selected.size());
    // The index is built over every locked skill, so a dependency that was locked only as a child
    // of another skill also takes the locked path. Without a lock the optional stays empty and
    // every dependency is unlocked.
    const std::optional<LockedIndex> locked_ids =
        input.lock == nullptr ? std::nullopt : std::optional<LockedIndex>(std::in_place, input.lock->skills);
    for (const ProjectDependency& dependency : input.selected) {
        // The helper stores a locked dependency in `locked` itself and returns true only for those
        // that still need resolving.
        if (!locked_ids || take_locked_dependency(*locked_ids, locked, dependency)) {
            unlocked.push_back(dependency);
        }
    }
    PlannedNodes planned;
    if (!locked.empty()) {
        // Only the locked roots are checked, since unlocked ones have no entry and would be
        // reported as missing.
        require_lock_integrity(input.lock->skills, locked, input.project_root);
        planned.nodes = build_install_plan(locked, input.project_root, resolver, *input.lock, input.install_depth,
                                           input.offline)
                            .selected;
    }
    // Offline, an unlocked root is accepted only if its origin is local. All other ids are
    // collected first, so a single error names every missing artifact.
    if (input.offline) {
        std::vector<std::string> missing;
        for (const ProjectDependency& dependency : unlocked) {
            if (dependency.request.origin.kind() != model::Origin::Kind::Local) {
                missing.push_back(dependency.request.skill_id);
            }
        }
        if (!missing.empty()) {
            throw ServiceError::config("offline installation is missing locked artifacts for: " + joined(missing));
        }
    }
    // Has to be read before `unlocked` is moved from below. An empty selection also counts as
    // lock-only.
    planned.lock_only = unlocked.empty();
    if (!unlocked.empty()) {
        resolution::ResolutionOutcome outcome = resolve_unlocked(std::move(unlocked), input, resolver);
        planned.refreshed_repositories = std::move(outcome.refreshed_repositories);
        merge_nodes(planned.nodes, std::move(outcome.selected));
    }
    return planned;
}

std::vector<NodeFacts> facts_of(const std::vector<SelectedSkill>& nodes) {
    std::vector<NodeFacts> facts;
    facts.reserve(nodes.size());
    for (const SelectedSkill& node : nodes) facts.push_back(NodeFacts::of(node));
    return facts;
}

}  // namespace

// Keeps declaration order. With `only` naming `dev` and `without` naming `docs`, a dependency in
// both groups is dropped, because exclusion is applied to whatever inclusion let through. An
// `only` list that is present but empty selects nothing, whereas an absent one does not filter.
std::vector<ProjectDependency> select_dependency_groups(const std::vector<ProjectDependency>& declared,
                                                        const std::optional<std::vector<std::string>>& only,
                                                        const std::optional<std::vector<std::string>>& without) {
    std::set<std::string> known;
    for (const ProjectDependency& dependency : declared) {
        for (const std::string& group : groups_of(dependency)) known.insert(group);
    }
    // Names are checked against the groups in use, so a misspelt group is refused instead of
    // silently selecting nothing. `default` is known only if some dependency has no groups or
    // names it.
    for (const auto* names : {&only, &without}) {
        if (!*names) continue;
        for (const std::string& name : **names) {
            if (!known.contains(name)) throw RequestRefusal("unknown dependency group '" + name + "'");
        }
    }
    std::vector<ProjectDependency> selected;
    for (const ProjectDependency& dependency : declared) {
        if (only && !in_any(dependency, *only)) continue;
        if (without && in_any(dependency, *without)) continue;
        selected.push_back(dependency);
    }
    return selected;
}

// Checks the entries of the given dependencies, not the whole lock, and throws at the first one
// that is missing, has another origin or lacks the data needed to verify it.
void require_lock_integrity(const std::vector<ProjectLockedSkillEntry>& entries,
                            const std::vector<ProjectDependency>& dependencies, const fs::path& project_root) {
    const LockedIndex locked(entries);
    for (const ProjectDependency& dependency : dependencies) {
        const std::string& id = dependency.request.skill_id;
        const ProjectLockedSkillEntry* entry = locked.find(id);
        if (entry == nullptr) throw ServiceError::config("skills.lock is missing '" + id + "'");
        // The locked origin is normalized first, so a local path is not reported as changed merely
        // because it was written in a different form.
        if (model::normalize_local_origin_path(entry->origin, project_root) != dependency.request.origin) {
            throw ServiceError::config("locked intent for '" + id + "' differs from the Manifest" + update_hint(id));
        }
        // An editable local skill is exempt from the checksum rule; `installed_folder_matches`
        // likewise compares its path instead of a digest.
        if (entry->origin.is_editable_local()) continue;
        if (!entry->resolved.checksum) {
            throw ServiceError::config("skills.lock has no integrity evidence for '" + id + "'" + update_hint(id));
        }
        // A Git entry needs its commit as well as a checksum: the checksum can verify content, but
        // only the commit says which revision to fetch.
        if (entry->origin.kind() == model::Origin::Kind::Git && !entry->resolved.commit_hash) {
            throw ServiceError::config("skills.lock has no commit for '" + id + "'" + update_hint(id));
        }
    }
}

// Returns true when the lock has no entry for the dependency and the caller must resolve it.
// Otherwise it appends the dependency to `locked_roots` and returns false, so each dependency ends
// up in exactly one of the two lists.
bool take_locked_dependency(const LockedIndex& locked, std::vector<ProjectDependency>& locked_roots,
                            const ProjectDependency& dependency) {
    if (locked.find(dependency.request.skill_id) == nullptr) return true;
    locked_roots.push_back(dependency);
    return false;
}

// The apply part records what the plan relied on: the manifest request of each selected dependency
// and, if there is a lock, its entries and a full copy.
InstallPlan plan_dependency_install(const InstallPlanInput& input, service::PlumewiseService& resolver) {
    PlannedNodes planned;
    if (input.exactly_locked) {
        planned.nodes = plan_exactly_locked(input, resolver).selected;
        planned.lock_only = true;
    } else {
        planned = plan_normally(input, resolver);
    }
    // Runs on the merged nodes, so skills reached from locked and unlocked roots are judged
    // together.
    check_skip_transitive(input.skip_transitive, facts_of(planned.nodes));

    InstallPlan plan{.apply = {}, .refreshed_repositories = std::move(planned.refreshed_repositories),
                     .lock_only = planned.lock_only};
    ProjectSkillPlan& apply = plan.apply;
    apply.items = std::move(planned.nodes);
    // The views point into the strings of `input.lock`, which outlives this set. If there is no
    // lock, the set stays empty and every selected id becomes a newly covered root.
    std::unordered_set<std::string_view> covered;
    if (input.lock != nullptr) covered.insert(input.lock->covered_roots.begin(), input.lock->covered_roots.end());
    for (const ProjectDependency& dependency : input.selected) {
        const std::string& id = dependency.request.skill_id;
        // Lists only roots that the lock does not cover yet. If the lock covers `a` and the
        // selection is `a, b`, only `b` is added. An exactly locked run adds none, since
        // `plan_exactly_locked` has already required full coverage.
        if (!input.exactly_locked && !covered.contains(id)) {
            apply.covered_roots.push_back(id);
        }
        apply.manifest_expectations.push_back({id, dependency.request});
    }
    if (input.lock != nullptr) {
        apply.expected_lock_entries = input.lock->skills;
        apply.retained_lock = *input.lock;
    }
    return plan;
}

}  // namespace plumewise::core::project_apply
