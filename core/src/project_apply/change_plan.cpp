/*
 * Works out what a set of requested skills would change in a project, without applying it. The
 * requests become resolution roots, the resolved skills are reduced to plain facts, and those
 * facts are compared with the lock and the installed folders. The comparison yields a list of
 * labels for the requested roots and an apply plan with the selected skills, manifest updates and
 * expectations. When nothing differs the plan is marked unchanged and carries no items. A missing
 * lock is passed around as a null pointer and makes every skill count as changed.
 */
#include "plumewise/core/project_apply/change_plan.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <span>
#include <string_view>
#include <system_error>
#include <utility>

#include "plumewise/core/manifest/manifest_discovery.hpp"
#include "plumewise/core/manifest/manifest_loading.hpp"
#include "plumewise/core/manifest/portable_paths.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/lock/root_closure.hpp"
#include "plumewise/core/model/origin_equivalence.hpp"
#include "plumewise/core/model/project_files.hpp"
#include "plumewise/core/project_apply/plan_parts.hpp"
#include "plumewise/core/resolution/project_dependencies.hpp"
#include "plumewise/core/resolution/lock_pruning.hpp"
#include "plumewise/core/resolution/resolution_runs.hpp"
#include "plumewise/foundation/containers/sort_unique.hpp"
#include "project_apply/unmoved_content.hpp"

namespace plumewise::core::project_apply {

namespace fs = std::filesystem;
using lock::ProjectLock;
using lock::ProjectLockedSkillEntry;
using foundation::containers::sorted_unique;
using resolution::ProjectDependency;

namespace {

// The result points into the lock's own vector, so it holds good while that lock lives and its
// skill list is not altered. Null means either no lock or no such id.
const ProjectLockedSkillEntry* find_entry(const ProjectLock* lock, const std::string& id) {
    if (lock == nullptr) return nullptr;
    const auto found = std::find_if(lock->skills.begin(), lock->skills.end(),
                                    [&](const ProjectLockedSkillEntry& entry) { return entry.id == id; });
    return found == lock->skills.end() ? nullptr : &*found;
}

// Order and repeats do not count: dev, main, dev equals main, dev.
bool same_set(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    return sorted_unique(a) == sorted_unique(b);
}

// An absent lock file is a normal state and gives nullopt; a file that is there but does not load
// is an error.
std::optional<ProjectLock> load_planning_lock(const fs::path& lock_path) {
    std::error_code ignored;
    if (!fs::exists(lock_path, ignored)) return std::nullopt;
    return with_context("Failed to load lock file: ", [&] { return ProjectLock::load(lock_path); });
}

manifest::ProjectManifest load_planning_manifest(const fs::path& project_root) {
    return with_context("Failed to load manifest: ",
                        [&] { return manifest::load_project_manifest(project_root / model::kProjectManifestFileName); });
}

std::vector<ProjectDependency> load_declared(const manifest::ProjectManifest& manifest,
                                                         const fs::path& project_root) {
    return resolution::load_project_dependencies(manifest, project_root);
}

resolution::ResolutionOutcome resolve(const PlanningInput& input, service::PlumewiseService& service,
                                            const resolution::LockedFacts& facts) {
    // Roots keep the order of the requests; the labelling later pairs root ids with requests by
    // index.
    std::vector<resolution::ResolutionRoot> roots;
    for (const ChangeRequest& request : input.requests) {
        roots.push_back({.origin = request.origin,
                         .groups = request.groups,
                         .skill_id = request.expected_id,
                         .new_source = request.new_source});
    }
    // Offline outranks isolated: with both set, the resolution runs on the given service, which is
    // the branch that takes the offline flag.
    if (input.isolated && !input.offline) {
        return resolution::resolve_with_new_service(roots, service.config(), service.repository_manager(), facts,
                                                    input.install_depth);
    }
    return resolution::run_resolution(roots, service, facts, input.install_depth, input.offline);
}

/// True when the root's closure holds a node that is not installed as locked.
bool closure_holds_changed_skill(const std::string& root_id, const std::vector<NodeFacts>& nodes,
                                 const std::vector<bool>& verified) {
    // Of nodes sharing an id the first counts.
    lock::DependencyLists lists;
    // The keys are views into the ids held by nodes, so nodes must outlive this map.
    std::map<std::string_view, bool> verified_by_id;
    for (std::size_t at = 0; at < nodes.size(); ++at) {
        lists.emplace(nodes[at].id, nodes[at].dependencies);
        verified_by_id.emplace(nodes[at].id, verified[at]);
    }
    const std::set<std::string> closure = lock::dependency_closure(lists, std::span(&root_id, 1));
    // An id in the closure that has no node is passed over and does not count as changed.
    return std::any_of(closure.begin(), closure.end(), [&](const std::string& id) {
        const auto found = verified_by_id.find(id);
        return found != verified_by_id.end() && !found->second;
    });
}

// An empty list of roots counts as covered.
bool covers_all(const ProjectLock& lock, const std::vector<std::string>& root_ids) {
    return std::all_of(root_ids.begin(), root_ids.end(), [&](const std::string& id) {
        return std::find(lock.covered_roots.begin(), lock.covered_roots.end(), id) != lock.covered_roots.end();
    });
}

}  // namespace

// Takes copies and leaves the skill intact, because the selected skills are moved into the plan
// after their facts were compared.
NodeFacts NodeFacts::of(const resolution::SelectedSkill& skill) {
    std::vector<std::string> required_by = skill.required_by;
    return NodeFacts{.id = skill.skill_id(),
                     .origin = skill.origin,
                     .resolved = skill.resolved(),
                     .groups = skill.groups,
                     .dependencies = skill.dependencies,
                     .required_by = std::move(required_by),
                     .depth = skill.depth};
}

// True when the lock entry agrees with the node on origin, resolved content, groups, dependencies,
// dependents and depth, and the installed folder matches too. One difference is enough for false,
// as is a missing entry.
bool node_verified(const NodeFacts& node, const ProjectLock* lock, const fs::path& skills_dir,
                   const fs::path& project_root) {
    const ProjectLockedSkillEntry* entry = find_entry(lock, node.id);
    if (entry == nullptr) return false;
    // The locked origin is normalized against the project root first, so that both sides are
    // compared in the same form.
    if (model::normalize_local_origin_path(entry->origin, project_root) != node.origin) return false;
    if (entry->resolved != node.resolved) return false;
    if (!same_set(entry->groups, node.groups) || !same_set(entry->dependencies, node.dependencies) ||
        !same_set(entry->required_by, node.required_by)) {
        return false;
    }
    if (entry->depth != node.depth) return false;
    // The folder is looked at last, once the recorded facts have all agreed.
    return installed_folder_matches(node.id, node.origin, *entry, skills_dir);
}

// Labels one requested root by comparing its node with its lock entry. An empty change list means
// that neither the root nor anything in its closure needs work.
PlannedChange label_root(const ChangeRequest& request, const std::string& root_id, const std::vector<NodeFacts>& nodes,
                         const std::vector<bool>& verified, const ProjectLock* lock, const fs::path& project_root) {
    PlannedChange change{.id = root_id};
    const ProjectLockedSkillEntry* entry = find_entry(lock, root_id);
    const auto node = std::find_if(nodes.begin(), nodes.end(), [&](const NodeFacts& n) { return n.id == root_id; });
    if (node == nodes.end()) throw ServiceError::config("Resolution returned no skill for root '" + root_id + "'");

    // These start as true so that a root without a lock entry gets the content, groups and
    // dependency labels; an existing entry replaces them with real comparisons.
    bool content_changed = true;
    bool groups_changed = true;
    bool dependencies_changed = true;
    if (entry != nullptr) {
        change.current_revision = entry->resolved.version;
        change.origin_changed = model::normalize_local_origin_path(entry->origin, project_root) != request.origin;
        content_changed = entry->resolved != node->resolved;
        groups_changed = !same_set(entry->groups, node->groups);
        dependencies_changed = !same_set(entry->dependencies, node->dependencies);
    }
    if (change.origin_changed) change.changes.push_back("origin changed");
    if (content_changed) change.changes.push_back("resolved content changed");
    if (groups_changed) change.changes.push_back("groups changed");
    // A changed skill deeper in the closure is reported on the root only if the root has no label
    // of its own. If root a is as locked but its dependency b is not, a gets this label and so
    // does not pass as unchanged.
    if (dependencies_changed ||
        (closure_holds_changed_skill(root_id, nodes, verified) && change.changes.empty())) {
        change.changes.push_back("dependency ownership changed");
    }

    // A local origin outside the project is still accepted; it adds a warning to the change and no
    // label.
    if (const auto outside = manifest::relativize_local_origin(request.origin, project_root).outside) {
        change.diagnostics.push_back(manifest::outside_project_path_warning(*outside, root_id));
    }
    change.target_revision = node->resolved.version;
    change.content_changed = content_changed;
    return change;
}

// One selected skill with a dependency is enough to refuse, since skipping that dependency would
// leave the installation incomplete.
void check_skip_transitive(bool skip_transitive, const std::vector<NodeFacts>& nodes) {
    if (!skip_transitive) return;
    for (const NodeFacts& node : nodes) {
        if (!node.dependencies.empty()) {
            throw ServiceError::config(node.id +
                                   " has required dependencies; skip_transitive cannot produce a complete installation");
        }
    }
}

// Returns the install depth first and skip_transitive second. A manifest without the tool section
// for plumewise gets 5 and false.
std::pair<std::uint32_t, bool> install_depth_settings(const manifest::ProjectManifest& manifest) {
    if (!manifest.tool || !manifest.tool->plumewise) return {5, false};
    return {manifest.tool->plumewise->install_depth, manifest.tool->plumewise->skip_transitive};
}

ClassifiedChanges classify_install_changes(const PlanningInput& input, service::PlumewiseService& service) {
    const std::optional<ProjectLock> lock = load_planning_lock(input.lock_path);
    const manifest::ProjectManifest manifest = load_planning_manifest(input.project_root);
    const std::vector<ProjectDependency> declared = load_declared(manifest, input.project_root);

    // The resolved content from the lock goes into the resolution as known facts, keyed by skill
    // id.
    resolution::LockedFacts facts;
    if (lock) {
        for (const ProjectLockedSkillEntry& entry : lock->skills) facts[entry.id] = entry.resolved;
    }
    resolution::ResolutionOutcome outcome = resolve(input, service, facts);
    // This has to come before the facts are collected, because the verification below compares the
    // resolved content that it may adjust.
    if (lock) keep_locked_commits_of_unmoved_content(outcome.selected, locked_contents(*lock, input.project_root));

    // Both vectors run in step: verified[i] is the verdict on nodes[i].
    std::vector<NodeFacts> nodes;
    std::vector<bool> verified;
    for (const resolution::SelectedSkill& skill : outcome.selected) {
        nodes.push_back(NodeFacts::of(skill));
        verified.push_back(node_verified(nodes.back(), lock ? &*lock : nullptr, input.skills_dir, input.project_root));
    }

    ClassifiedChanges result;
    ProjectSkillPlan& apply = result.plan.apply;
    // The shorter length bounds the loop, so neither list is read past its end when the counts
    // differ.
    const std::size_t labelled = std::min(input.requests.size(), outcome.root_ids.size());
    for (std::size_t i = 0; i < labelled; ++i) {
        const ChangeRequest& request = input.requests[i];
        result.changes.push_back(
            label_root(request, outcome.root_ids[i], nodes, verified, lock ? &*lock : nullptr, input.project_root));
        apply.manifest_updates.push_back(
            {.origin = request.origin, .skill_id = outcome.root_ids[i], .groups = request.groups});
    }
    // Checked ahead of the unchanged exit below, so a project that is up to date is refused as
    // well.
    check_skip_transitive(input.skip_transitive, nodes);
    for (const std::string& id : outcome.root_ids) apply.manifest_expectations.push_back(expectation_of(id, declared));

    const bool all_covered = lock && covers_all(*lock, outcome.root_ids);
    // Reads the root ids and the selected skills, so it must run before both are moved into the
    // plan at the end.
    if (lock) note_planned_lock(apply, *lock, outcome.root_ids, outcome.selected);
    result.plan.refreshed_repositories = std::move(outcome.refreshed_repositories);
    result.plan.lock_only = input.offline;

    const bool all_verified = std::all_of(verified.begin(), verified.end(), [](bool v) { return v; });
    const bool no_changes = std::all_of(result.changes.begin(), result.changes.end(),
                                        [](const PlannedChange& change) { return change.changes.empty(); });
    // Verified skills alone do not suffice. A skill may be installed exactly as locked as a
    // dependency of another one; requesting it as a root leaves it outside covered_roots, and the
    // lock still has to be written.
    if (lock && all_verified && all_covered && apply.removals.empty() && no_changes) {
        result.plan.unchanged = true;
        // An unchanged plan leaves here without items or covered roots, so the retained lock is
        // dropped too.
        apply.retained_lock.reset();
        return result;
    }
    apply.covered_roots = std::move(outcome.root_ids);
    apply.items = std::move(outcome.selected);
    return result;
}

}  // namespace plumewise::core::project_apply
