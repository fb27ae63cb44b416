/*
 * Takes dropped roots out of a project lock, along with the entries that only they needed, and
 * brings the remaining entries' graph fields back in line. Two walks over the dependency lists
 * decide what goes: one from the dropped ids, one from the roots that stay. Entries found by the
 * first walk but not the second are erased. Owners and depths are then rebuilt from the entries
 * left, so that step has to come last.
 */
#include "plumewise/core/resolution/lock_pruning.hpp"
#include "plumewise/foundation/containers/sort_unique.hpp"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <utility>


namespace plumewise::core::resolution {

namespace {

using IdSet = std::set<std::string>;
using DependencyMap = std::map<std::string, std::vector<std::string>>;

/// Each id's dependencies, gathered from every entry that carries the id.
DependencyMap dependencies_by_id(const std::vector<lock::ProjectLockedSkillEntry>& entries) {
    DependencyMap dependencies;
    for (const lock::ProjectLockedSkillEntry& entry : entries) {
        auto& list = dependencies[entry.id];
        list.insert(list.end(), entry.dependencies.begin(), entry.dependencies.end());
    }
    return dependencies;
}

/// The starting ids and every id their dependencies reach; cycles end the walk.
IdSet reachable_from(const std::vector<std::string>& start, const DependencyMap& dependencies) {
    IdSet reached(start.begin(), start.end());
    std::vector<std::string> pending(reached.begin(), reached.end());
    while (!pending.empty()) {
        const std::string id = std::move(pending.back());
        pending.pop_back();
        const auto found = dependencies.find(id);
        if (found == dependencies.end()) continue;
        for (const std::string& dependency : found->second) {
            // Marking an id as reached before queuing it means it is queued at most once, which is
            // what ends cycles.
            if (reached.insert(dependency).second) pending.push_back(dependency);
        }
    }
    return reached;
}

/// Every kept entry's required_by becomes the kept entries that list it, and its parent the first
/// of them.
void recompute_owners(std::vector<lock::ProjectLockedSkillEntry>& entries) {
    std::map<std::string, std::vector<std::string>> owners;
    for (const lock::ProjectLockedSkillEntry& entry : entries) {
        for (const std::string& dependency : entry.dependencies) owners[dependency].push_back(entry.id);
    }
    for (lock::ProjectLockedSkillEntry& entry : entries) {
        // Indexing creates an empty list for an entry nobody lists, which then gets no parent.
        // Sorting makes the parent the smallest id: if b and a both list c, c gets required_by {a,
        // b} and parent a.
        std::vector<std::string> required_by = foundation::containers::sorted_unique(std::move(owners[entry.id]));
        entry.parent_skill =
            required_by.empty() ? std::nullopt : std::optional<std::string>(required_by.front());
        entry.required_by = std::move(required_by);
    }
}

/// The depth of every entry a breadth-first walk from the roots reaches: its shortest distance
/// from a root. Entries the walk never reaches keep the depth they had.
void recompute_depths(std::vector<lock::ProjectLockedSkillEntry>& entries, const std::vector<std::string>& roots) {
    const DependencyMap dependencies = dependencies_by_id(entries);
    std::map<std::string, std::uint32_t> depths;
    std::deque<std::pair<std::string, std::uint32_t>> queue;
    for (const std::string& root : roots) queue.emplace_back(root, 0);
    while (!queue.empty()) {
        auto [id, depth] = std::move(queue.front());
        queue.pop_front();
        const auto recorded = depths.find(id);
        // The queue runs in order of depth, so a later arrival is never shorter and is skipped;
        // this also ends cycles. With roots a and c, and a -> b -> c, c keeps 0 rather than 2.
        if (recorded != depths.end() && recorded->second <= depth) continue;
        depths[id] = depth;
        const auto found = dependencies.find(id);
        if (found == dependencies.end()) continue;
        for (const std::string& dependency : found->second) queue.emplace_back(dependency, depth + 1);
    }
    for (lock::ProjectLockedSkillEntry& entry : entries) {
        if (const auto found = depths.find(entry.id); found != depths.end()) entry.depth = found->second;
    }
}

}  // namespace

void refresh_lock_graph(lock::ProjectLock& lock) {
    recompute_owners(lock.skills);
    recompute_depths(lock.skills, lock.covered_roots);
}

AffectedLockEntries collect_affected_lock_entries(lock::ProjectLock lock, const std::vector<std::string>& dropped) {
    const DependencyMap dependencies = dependencies_by_id(lock.skills);
    const IdSet dropped_ids(dropped.begin(), dropped.end());
    // Must precede the second walk, or the dropped roots would still count as needing their
    // dependencies.
    std::erase_if(lock.covered_roots, [&](const std::string& root) { return dropped_ids.count(root) > 0; });

    const IdSet orphan_candidates = reachable_from(dropped, dependencies);
    const IdSet still_needed = reachable_from(lock.covered_roots, dependencies);
    // With roots a and b, a -> x, y and b -> y, dropping a removes a and x; y stays because b
    // reaches it. Entries that neither walk reaches stay too.
    const auto orphaned = [&](const lock::ProjectLockedSkillEntry& entry) {
        return orphan_candidates.count(entry.id) > 0 && still_needed.count(entry.id) == 0;
    };

    AffectedLockEntries affected;
    // The ids are noted before the erase, in lock order; a dropped id without an entry is not
    // reported.
    for (const lock::ProjectLockedSkillEntry& entry : lock.skills) {
        if (orphaned(entry)) affected.removed.push_back(entry.id);
    }
    std::erase_if(lock.skills, orphaned);
    refresh_lock_graph(lock);
    affected.lock = std::move(lock);
    return affected;
}

}  // namespace plumewise::core::resolution
