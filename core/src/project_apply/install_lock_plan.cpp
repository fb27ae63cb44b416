/*
 * Resolves selected project dependencies from what the lock records instead of from the manifest's
 * requests. `build_install_plan` turns the whole lock into pins, makes one root for each selected
 * dependency out of its pin, and hands both to the pinned resolver.
 */
#include "plumewise/core/project_apply/install_lock_plan.hpp"

#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/model/origin_equivalence.hpp"
#include "plumewise/core/resolution/resolution_runs.hpp"

namespace plumewise::core::project_apply {

namespace {

// A later entry of one id replaces an earlier one.
resolution::LockedGraph lock_pins(const lock::ProjectLock& lock, const std::filesystem::path& project_root) {
    // Local origins are normalized against the project root, so pinned paths have the form that
    // integrity checks compare with manifest requests.
    resolution::LockedGraph pins;
    for (const lock::ProjectLockedSkillEntry& entry : lock.skills) {
        pins.insert_or_assign(entry.id,
                              resolution::LockedNode{
                                  .origin = model::normalize_local_origin_path(entry.origin, project_root),
                                  .resolved = entry.resolved,
                                  .dependencies = entry.dependencies,
                                  .groups = entry.groups,
                              });
    }
    return pins;
}

}  // namespace

resolution::ResolutionOutcome build_install_plan(const std::vector<resolution::ProjectDependency>& selected,
                                                       const std::filesystem::path& project_root,
                                                       service::PlumewiseService& service, const lock::ProjectLock& lock,
                                                       std::uint32_t install_depth, bool offline, bool exactly_locked) {
    // Pins cover every locked skill, not just the selected ones, so skills reached through a
    // root's dependencies can be looked up too.
    const resolution::LockedGraph pins = lock_pins(lock, project_root);
    std::vector<resolution::ResolutionRoot> roots;
    for (const resolution::ProjectDependency& dependency : selected) {
        const std::string& id = dependency.request.skill_id;
        const auto pin = pins.find(id);
        // A selected id without a pin ends the plan before the resolver runs.
        if (pin == pins.end()) throw ServiceError::config("skills.lock is missing " + id);
        // Origin, groups and resolved version come from the pin. Only the id is taken from the
        // request, so groups edited in the manifest do not alter this root.
        roots.push_back({.origin = pin->second.origin,
                         .groups = pin->second.groups,
                         .skill_id = id,
                         .locked = pin->second.resolved});
    }
    return resolution::resolve_with_pinned_origins(roots, service, pins, install_depth, offline, exactly_locked);
}

}  // namespace plumewise::core::project_apply
