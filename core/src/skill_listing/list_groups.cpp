/*
 * Turns a group filter into the set of skill identifiers it selects, for a project's dependencies
 * or for the global lock. Both selections first collect the groups in use and refuse a filter that
 * names another, then test each candidate's groups. The project selection returns the matching
 * roots alone, while the global one also follows their dependencies.
 */
#include <algorithm>

#include "skill_listing/list_rows.hpp"
#include "plumewise/core/project_apply/request_refusal.hpp"
#include "plumewise/core/lock/root_closure.hpp"

namespace plumewise::core::skill_listing {

namespace {

using Selection = std::set<std::string, std::less<>>;

bool shares_group(const std::vector<std::string>& groups, const std::vector<std::string>& wanted) {
    return std::any_of(groups.begin(), groups.end(), [&](const std::string& group) {
        return std::find(wanted.begin(), wanted.end(), group) != wanted.end();
    });
}

// Exclusion wins over inclusion: groups dev and docs with only = dev and without = docs do not
// pass. An absent side of the filter restricts nothing, but an empty only list lets nothing
// through.
bool passes(const std::vector<std::string>& groups, const GroupFilter& filter) {
    if (filter.only && !shares_group(groups, *filter.only)) return false;
    return !(filter.without && shares_group(groups, *filter.without));
}

void require_known_groups(const Selection& known, const GroupFilter& filter) {
    for (const auto* values : {&filter.only, &filter.without}) {
        if (!*values) continue;
        for (const std::string& group : **values) {
            if (!known.contains(group)) throw project_apply::RequestRefusal("Unknown group '" + group + "'");
        }
    }
}

}  // namespace

// Returns a reference to the argument or to the static default, so the argument must outlive the
// use of the result.
const std::vector<std::string>& effective_groups(const std::vector<std::string>& groups) {
    static const std::vector<std::string> kDefault{"default"};
    return groups.empty() ? kDefault : groups;
}

Selection select_project_roots(const std::vector<core::resolution::ProjectDependency>& dependencies, const GroupFilter& filter) {
    // "default" is accepted in a project filter even when no dependency falls into it.
    Selection known = {"default"};
    for (const core::resolution::ProjectDependency& dependency : dependencies) {
        for (const std::string& group : effective_groups(dependency.request.groups)) known.insert(group);
    }
    require_known_groups(known, filter);
    Selection selected;
    for (const core::resolution::ProjectDependency& dependency : dependencies) {
        if (passes(effective_groups(dependency.request.groups), filter)) selected.insert(dependency.request.skill_id);
    }
    return selected;
}

Selection select_global_skills(const core::lock::GlobalLock& lock, const GroupFilter& filter) {
    const auto entry_of = [&](const std::string& id) -> const core::lock::GlobalLockedSkillEntry* {
        const auto found = std::find_if(lock.skills.begin(), lock.skills.end(),
                                        [&](const core::lock::GlobalLockedSkillEntry& entry) { return entry.id == id; });
        return found == lock.skills.end() ? nullptr : &*found;
    };
    Selection known;
    for (const std::string& root : lock.covered_roots) {
        // A covered root without a lock entry adds no groups here and is left out of the roots
        // below.
        if (const auto* entry = entry_of(root)) {
            for (const std::string& group : effective_groups(entry->groups)) known.insert(group);
        }
    }
    require_known_groups(known, filter);
    std::vector<std::string> roots;
    for (const std::string& root : lock.covered_roots) {
        const auto* entry = entry_of(root);
        if (entry && passes(effective_groups(entry->groups), filter)) roots.push_back(root);
    }
    // The filter applies to roots only: if a root in dev needs a skill in docs, choosing dev
    // selects both.
    const std::set<std::string> closure = core::lock::dependency_closure(core::lock::global_dependency_lists(lock), roots);
    return {closure.begin(), closure.end()};
}

}  // namespace plumewise::core::skill_listing
