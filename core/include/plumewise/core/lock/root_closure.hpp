#pragma once

// Which skills the roots of a lock reach through the locked dependency lists, and which roots
// keep each skill: what listing and removal need to tell owned skills from stray ones.

#include <functional>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/core/lock/global_lock.hpp"
#include "plumewise/core/lock/project_lock.hpp"

namespace plumewise::core::lock {

/// Dependency lists by skill id; the texts belong to the lock or resolution they were taken from.
using DependencyLists = std::map<std::string_view, std::span<const std::string>>;

/// Skill ids in byte order, without repeats.
using IdSet = std::set<std::string, std::less<>>;

/// The lists of the global lock's entries (of entries sharing an id, the last one counts).
DependencyLists global_dependency_lists(const GlobalLock& lock);

/// The ids reachable from `roots` through `lists`, the roots themselves included; an id the lists
/// do not know is kept, not followed. The one walk of the dependency graph: lock listing, removal
/// and the served update all ask it.
std::set<std::string> dependency_closure(const DependencyLists& lists, std::span<const std::string> roots);
IdSet dependency_closure(const DependencyLists& lists, const IdSet& roots);

/// A project's roots: the manifest's dependency ids together with the lock's covered roots, or
/// with its entries of depth 0 when it covers none; ascending, without repeats.
std::vector<std::string> project_roots(const ProjectLock& lock, std::span<const std::string> manifest_ids);

/// For every id some root reaches, the roots whose closure holds it, ascending. Each root's
/// closure is walked once, so asking for every skill of a large project stays linear per root.
std::map<std::string, std::vector<std::string>, std::less<>> roots_requiring_each(const DependencyLists& lists,
                                                                                  std::span<const std::string> roots);

}  // namespace plumewise::core::lock
