#pragma once

// The ways commands and handlers start a dependency resolution against a core service.

#include <cstdint>
#include <memory>
#include <vector>

#include "plumewise/core/resolution/dependency_resolution.hpp"
#include "plumewise/core/service/service_config.hpp"

namespace plumewise::core::service {
class PlumewiseService;
}

namespace plumewise::core::repository {
class RepositoryManager;
}

namespace plumewise::core::resolution {

/// The usual resolution: online or offline, with the lock's facts available but not binding.
/// Throws ServiceError.
ResolutionOutcome run_resolution(const std::vector<ResolutionRoot>& roots, service::PlumewiseService& service,
                                 const LockedFacts& locked_facts, std::uint32_t depth_limit, bool offline);

/// An online resolution on a fresh service that shares nothing on disk with the caller's: a copy
/// of `config` with its storage folders moved to new temporary folders, removed after the run,
/// and the caller's `repositories` (may be null). Throws ServiceError.
ResolutionOutcome resolve_with_new_service(const std::vector<ResolutionRoot>& roots, const service::ServiceConfig& config,
                                           std::shared_ptr<repository::RepositoryManager> repositories,
                                           const LockedFacts& locked_facts, std::uint32_t depth_limit);

/// A resolution that must reproduce the lock: every skill is installed from its locked facts and
/// checked against the locked graph `nodes`. Throws ServiceError.
ResolutionOutcome resolve_with_pinned_origins(const std::vector<ResolutionRoot>& roots, service::PlumewiseService& service,
                                              const LockedGraph& nodes, std::uint32_t depth_limit, bool offline,
                                              bool exactly_locked = false);

/// resolve_with_pinned_origins, online, on a fresh service as resolve_with_new_service makes it.
/// Throws ServiceError.
ResolutionOutcome resolve_pinned_with_new_service(const std::vector<ResolutionRoot>& roots,
                                                  const service::ServiceConfig& config,
                                                  std::shared_ptr<repository::RepositoryManager> repositories,
                                                  const LockedGraph& nodes, std::uint32_t depth_limit);

}  // namespace plumewise::core::resolution
