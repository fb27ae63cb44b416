#pragma once

// The plan of `project install`: every selected dependency pinned to what skills.lock records.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "plumewise/core/lock/project_lock.hpp"
#include "plumewise/core/resolution/project_dependencies.hpp"
#include "plumewise/core/resolution/resolution_outcome.hpp"
#include "plumewise/core/service/plumewise_service.hpp"

namespace plumewise::core::project_apply {

/// Resolves `selected` from their lock records (origin, groups and resolved facts from the lock,
/// not the manifest), with every dependency pinned to its record as well. Throws ServiceError:
/// Config "skills.lock is missing {id}" for a selected dependency the lock lacks; the resolution's.
resolution::ResolutionOutcome build_install_plan(const std::vector<resolution::ProjectDependency>& selected,
                                                       const std::filesystem::path& project_root,
                                                       service::PlumewiseService& service, const lock::ProjectLock& lock,
                                                       std::uint32_t install_depth, bool offline,
                                                       bool exactly_locked = false);

}  // namespace plumewise::core::project_apply
