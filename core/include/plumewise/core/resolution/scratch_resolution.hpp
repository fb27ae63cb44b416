#pragma once

// Resolving on behalf of a running service without touching what it serves: the HTTP install and
// update endpoints probe what a request would select before they change the project.

#include <cstdint>
#include <vector>

#include "plumewise/core/resolution/dependency_resolution.hpp"

namespace plumewise::core::service {
class PlumewiseService;
}

namespace plumewise::core::resolution {

/// An online resolution of `roots` on a scratch copy of `served`: its configuration, project root
/// and repositories, with the skills and storage folders moved to two fresh private temporary
/// folders (removed however the run ends) and no skill index. The shared content cache is kept,
/// so what the probe fetches serves the real run. The served project is never touched. Throws
/// ServiceError: Io when a temporary folder cannot be made, else the scratch service's or the
/// resolution's error.
ResolutionOutcome resolve_in_scratch_service(const std::vector<ResolutionRoot>& roots,
                                             const service::PlumewiseService& served, const LockedFacts& locked_facts,
                                             std::uint32_t depth_limit);

}  // namespace plumewise::core::resolution
