#include "plumewise/core/project_apply/global_removal.hpp"

#include "plumewise/core/model/errors.hpp"
#include "plumewise/core/model/skill_id.hpp"
#include "project_apply/removal_closure.hpp"

namespace plumewise::core::project_apply {

ProjectRemovalPlan plan_global_skill_removal(const lock::GlobalLock& lock, std::span<const std::string> requested) {
    DependencyGraph graph;
    IdSet installed;
    for (const lock::GlobalLockedSkillEntry& entry : lock.skills) {
        graph.insert_or_assign(entry.id, std::span<const std::string>(entry.dependencies));
        installed.insert(entry.id);
    }
    const IdSet roots(lock.covered_roots.begin(), lock.covered_roots.end());

    IdSet removed_roots;
    IdSet removed_others;
    IdSet unlocked;
    for (const std::string& id : requested) {
        validate_skill_id(id);
        if (roots.contains(id)) {
            removed_roots.insert(id);
            continue;
        }
        if (const auto reaching = roots_reaching(id, roots, graph); !reaching.empty()) {
            throw ServiceError::invalid_operation("Global skill '" + id + "' is required by retained root(s): " +
                                                  join_ids(reaching));
        }
        (installed.contains(id) ? removed_others : unlocked).insert(id);
    }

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

}  // namespace plumewise::core::project_apply
