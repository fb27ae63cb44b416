/*
 * Maps each locked skill's id to its recorded dependencies; of entries sharing an id, the last one
 * wins.
 */
#include "plumewise/core/lock/dependency_view.hpp"

namespace plumewise::core::lock {

ProjectDependencyView dependency_map(const ProjectLock& lock) {
    ProjectDependencyView view{.lock = lock, .dependencies = {}};
    for (const ProjectLockedSkillEntry& entry : lock.skills) view.dependencies[entry.id] = entry.dependencies;
    return view;
}

}  // namespace plumewise::core::lock
