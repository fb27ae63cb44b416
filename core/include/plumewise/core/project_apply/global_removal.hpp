#pragma once

// What removing skills from the user's global skills means for the global lock. The caller
// applies the plan; nothing is changed here.

#include <span>
#include <string>

#include "plumewise/core/lock/global_lock.hpp"
#include "plumewise/core/project_apply/project_removal.hpp"

namespace plumewise::core::project_apply {

/// The plan over `lock`: `manifest_removals` are the requested roots, `lock_removals` and
/// `folder_removals` the installed skills that no retained root reaches any more, `unlocked` the
/// requested ids the lock does not know. Throws ServiceError: an id's Validation error, or
/// InvalidOperation when a retained root still needs a requested skill.
ProjectRemovalPlan plan_global_skill_removal(const lock::GlobalLock& lock, std::span<const std::string> requested);

}  // namespace plumewise::core::project_apply
