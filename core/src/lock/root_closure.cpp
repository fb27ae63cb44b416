/*
 * Answers which skills a set of roots pulls in and, the other way round, which roots need a given
 * skill. global_dependency_lists turns a lock into a map from id to direct dependencies, and the
 * closure functions walk such a map. project_roots picks the starting ids for a project, and
 * roots_requiring_each runs one closure per root that has dependencies and inverts the results.
 */
#include "plumewise/core/lock/root_closure.hpp"

#include <algorithm>
#include <string_view>
#include <vector>

namespace plumewise::core::lock {

DependencyLists global_dependency_lists(const GlobalLock& lock) {
    DependencyLists lists;
    // If two entries share an id, the later one's dependencies replace the earlier one's.
    for (const GlobalLockedSkillEntry& entry : lock.skills) lists[entry.id] = entry.dependencies;
    return lists;
}

namespace {

template <typename Ids, typename Roots>
Ids closure_from(const DependencyLists& lists, const Roots& roots) {
    Ids reached(roots.begin(), roots.end());
    // The order ids are reached in does not matter, so a stack does: a deque allocates a block
    // even for a root without dependencies.
    std::vector<std::string_view> pending(reached.begin(), reached.end());
    while (!pending.empty()) {
        const auto next = lists.find(pending.back());
        pending.pop_back();
        // A dependency without a list of its own stays in the result; it just leads no further.
        if (next == lists.end()) continue;
        for (const std::string& dependency : next->second) {
            // Only an id that was not yet reached is pushed, which ends the walk on cycles: with a
            // -> b -> a, the second `a` is not inserted and nothing is left pending. The pushed
            // view points into `lists`, which does not change during the walk.
            if (reached.insert(dependency).second) pending.push_back(dependency);
        }
    }
    return reached;
}

}  // namespace

std::set<std::string> dependency_closure(const DependencyLists& lists, std::span<const std::string> roots) {
    return closure_from<std::set<std::string>>(lists, roots);
}

IdSet dependency_closure(const DependencyLists& lists, const IdSet& roots) { return closure_from<IdSet>(lists, roots); }

// The manifest's ids always count. To them come the recorded `covered_roots` or, when none are
// recorded, the entries at depth 0. Going through a set makes the result sorted and free of
// duplicates.
std::vector<std::string> project_roots(const ProjectLock& lock, std::span<const std::string> manifest_ids) {
    std::set<std::string> roots(manifest_ids.begin(), manifest_ids.end());
    if (lock.covered_roots.empty()) {
        for (const ProjectLockedSkillEntry& entry : lock.skills) {
            if (entry.depth == 0) roots.insert(entry.id);
        }
    } else {
        roots.insert(lock.covered_roots.begin(), lock.covered_roots.end());
    }
    return {roots.begin(), roots.end()};
}

// With roots a and b that both depend on c, the result is a: [a], b: [b], c: [a, b]. A root counts
// as its own owner, as its closure contains it.
std::map<std::string, std::vector<std::string>, std::less<>> roots_requiring_each(const DependencyLists& lists,
                                                                                  std::span<const std::string> roots) {
    std::map<std::string, std::vector<std::string>, std::less<>> owners;
    for (const std::string& root : roots) {
        // Most roots depend on nothing: their closure is themselves alone.
        if (const auto listed = lists.find(root); listed == lists.end() || listed->second.empty()) {
            owners[root].push_back(root);
            continue;
        }
        for (const std::string& id : dependency_closure(lists, std::span(&root, 1))) owners[id].push_back(root);
    }
    // A root given twice has been pushed twice, so the lists are sorted to bring equal names
    // together and then reduced to one of each.
    for (auto& [id, list] : owners) {
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
    }
    return owners;
}

}  // namespace plumewise::core::lock
