#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>

#include "plumewise/core/lock/project_lock.hpp"

namespace plumewise::core::lock {

/// The locked skills' dependency lists by identifier, for planning and listing steps. It refers to
/// the lock's texts without copying; the lock must outlive it.
struct ProjectDependencyView {
    const ProjectLock& lock;
    /// Keys in byte order; of entries sharing an id the last one in the lock gives the list.
    std::map<std::string_view, std::span<const std::string>> dependencies;
};

ProjectDependencyView dependency_map(const ProjectLock& lock);

}  // namespace plumewise::core::lock
