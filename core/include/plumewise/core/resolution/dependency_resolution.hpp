#pragma once

// Dependency resolution: from the roots a command asks for to the closed set of skills an install
// needs. Each root is installed, the dependencies it declares are followed breadth-first within
// the depth limit, the constraints of several parents on one dependency are merged, and the walk
// starts over when a skill selected earlier turns out not to satisfy a constraint found later.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "plumewise/core/install/install_skill.hpp"
#include "plumewise/core/lock/resolved.hpp"
#include "plumewise/core/model/origin.hpp"
#include "plumewise/core/placement/fetched_skill.hpp"
#include "plumewise/core/resolution/resolution_root.hpp"
#include "plumewise/core/resolution/resolution_outcome.hpp"

namespace plumewise::core::resolution {

/// The immutable facts skills.lock recorded, by skill id.
using LockedFacts = std::map<std::string, lock::Resolved>;

/// One skill as skills.lock records it, for installs that must follow the lock.
struct LockedNode {
    model::Origin origin;
    lock::Resolved resolved;
    std::vector<std::string> dependencies;
    std::vector<std::string> groups;

    friend bool operator==(const LockedNode&, const LockedNode&) = default;
};

/// The locked skills by id.
using LockedGraph = std::map<std::string, LockedNode>;

/// The two install steps the resolution runs for every skill it selects, one call at a time.
/// The real one works against the service; tests script the answers.
class SkillInstaller {
public:
    virtual ~SkillInstaller() = default;

    /// The service every install request is made for.
    virtual service::PlumewiseService& service() = 0;
    /// Brings the versions of the request's repository skill up to date. Throws ServiceError.
    virtual void refresh_repository_versions(const install::InstallRequest& request,
                                             install::RefreshBookkeeping& bookkeeping) = 0;
    /// Obtains the requested skill's content. Throws ServiceError.
    virtual placement::InstalledSkill install_skill(const install::InstallRequest& request) = 0;
    /// Whether install_skill may run for this request on a helper thread, beside other such
    /// requests, without a repository refresh first. None may unless the installer says so.
    virtual bool installs_side_by_side(const install::InstallRequest&) const { return false; }
};

/// Installs the roots in order (those the installer lets run side by side together, their
/// outcomes still taken in root order), then their dependencies breadth-first, each selected skill once.
/// `locked_graph` (may be null) holds the lock's skills when the install must follow the lock;
/// `depth_limit` counts levels including the roots'. Repositories are refreshed unless `offline`
/// or `locked` is set; `exactly_locked` marks a restore of the lock alone (see InstallRequest).
/// Throws ServiceError: Validation for the resolution's own refusals (cycles, depth, constraints,
/// the locked graph, several failed roots), the install steps' errors as they are.
ResolutionOutcome resolve_dependencies(const std::vector<ResolutionRoot>& roots, SkillInstaller& installer,
                                       const LockedFacts& locked_facts, const LockedGraph* locked_graph,
                                       std::uint32_t depth_limit, bool offline, bool locked, bool exactly_locked = false);

}  // namespace plumewise::core::resolution
