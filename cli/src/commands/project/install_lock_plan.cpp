/*
 * Resolves the selected project dependencies against what the project lock records. The lock
 * entries become a map of pins by id, each selected dependency becomes a root filled from its pin,
 * and the resolver gets both along with the depth and offline settings. A dependency supplies only
 * its skill id here; origin, groups and resolved state come from the lock.
 */
#include "commands/project/install_lock_plan.hpp"

#include "plumewise/cli/json_boundary/cli_error.hpp"
#include "plumewise/core/model/errors.hpp"
#include "plumewise/core/model/origin_equivalence.hpp"
#include "plumewise/core/resolution/resolution_runs.hpp"

namespace plumewise::cli::project {

namespace {

// A later entry of one id replaces an earlier one.
core::resolution::LockedGraph lock_pins(const core::lock::ProjectLock& lock, const std::filesystem::path& project_root) {
    core::resolution::LockedGraph pins;
    for (const core::lock::ProjectLockedSkillEntry& entry : lock.skills) {
        pins.insert_or_assign(entry.id,
                              core::resolution::LockedNode{
                                  .origin = core::normalize_local_origin_path(entry.origin, project_root),
                                  .resolved = entry.resolved,
                                  .dependencies = entry.dependencies,
                                  .groups = entry.groups,
                              });
    }
    return pins;
}

}  // namespace

core::resolution::ResolutionOutcome build_install_plan(const std::vector<core::project_apply::ProjectDependency>& selected,
                                                       const std::filesystem::path& project_root,
                                                       core::service::PlumewiseService& service, const core::lock::ProjectLock& lock,
                                                       std::uint32_t install_depth, bool offline) {
    // Built from the whole lock, not just the selection, so the resolver also has the recorded
    // nodes of skills that the roots depend on.
    const core::resolution::LockedGraph pins = lock_pins(lock, project_root);
    std::vector<core::resolution::ResolutionRoot> roots;
    for (const core::project_apply::ProjectDependency& dependency : selected) {
        const std::string& id = dependency.request.skill_id;
        const auto pin = pins.find(id);
        // Stops before resolving anything. With a and b selected and only a locked, the error is
        // "skills.lock is missing b".
        if (pin == pins.end()) throw CliError::config("skills.lock is missing " + id);
        // Taking the origin from the pin gives root and pin the same normalized form.
        roots.push_back({.origin = pin->second.origin,
                         .groups = pin->second.groups,
                         .skill_id = id,
                         .locked = pin->second.resolved});
    }
    try {
        return core::resolution::resolve_with_pinned_origins(roots, service, pins, install_depth, offline);
    } catch (const core::ServiceError& error) {
        throw CliError::service(error);
    }
}

}  // namespace plumewise::cli::project
