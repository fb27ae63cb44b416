#pragma once

// The set arithmetic that project and global removal planning share: skills reached from a set
// of skills through their locked dependencies, and which roots still reach a skill.

#include <functional>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/core/lock/root_closure.hpp"

namespace plumewise::core::project_apply {

using IdSet = lock::IdSet;

/// Each locked id with the ids it depends on.
using DependencyGraph = lock::DependencyLists;

/// `start` and every id reachable from it (lock::dependency_closure).
inline IdSet closure_of(const IdSet& start, const DependencyGraph& graph) {
    return lock::dependency_closure(graph, start);
}

/// The roots, in byte order, whose closure holds `id`.
std::vector<std::string> roots_reaching(std::string_view id, const IdSet& roots, const DependencyGraph& graph);

IdSet set_union(const IdSet& a, const IdSet& b);
IdSet set_difference(const IdSet& a, const IdSet& b);
IdSet set_intersection(const IdSet& a, const IdSet& b);

std::vector<std::string> to_list(const IdSet& ids);

/// The ids joined with ", ", as messages list them.
std::string join_ids(const std::vector<std::string>& ids);

}  // namespace plumewise::core::project_apply
