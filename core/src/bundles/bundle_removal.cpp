/*
 * Builds the plan for taking an installed bundle out of a project. The loaded state is kept
 * untouched as `expected` while a second copy is changed: overrides owned by this bundle alone are
 * promoted first, then the members are sorted into retained and removed, and last the bundle's
 * lock entry and declaration are erased. The order matters, because the decision on each member
 * reads the state that promotion leaves behind.
 */
#include "plumewise/core/bundles/bundle_removal.hpp"

#include <algorithm>
#include <iterator>
#include <set>
#include <vector>

#include "plumewise/core/bundles/bundle_apply.hpp"
#include "plumewise/core/bundles/bundle_owners.hpp"
#include "plumewise/core/bundles/member_conflicts.hpp"
#include "plumewise/core/bundles/override_promotion.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/model/skill_id.hpp"
#include "plumewise/core/resolution/lock_pruning.hpp"

namespace plumewise::core::bundles {

namespace {

std::set<std::string> personal_override_ids(const lock::ProjectLock& lock) {
    std::set<std::string> ids;
    for (const lock::ProjectLockedPersonalOverride& entry : lock.overrides) ids.insert(entry.id);
    return ids;
}

/// Whether anything but the removed bundle still needs the member's folder.
bool member_kept(const ProjectBundleState& state, const std::string& bundle_id, const std::string& member_id) {
    // The removed bundle is still in the lock while members are judged, so its own record shows up
    // among the owners and has to be told apart by id.
    const std::vector<BundleOwner> owners = bundle_owners(state.lock, member_id);
    const bool other_owner = std::any_of(owners.begin(), owners.end(),
                                         [&](const BundleOwner& owner) { return owner.bundle->id != bundle_id; });
    const bool declared = state.manifest.dependencies && state.manifest.dependencies->entries.contains(member_id);
    return other_owner || declared || !roots_requiring_skill(state.manifest, state.lock, member_id).empty() ||
           locked_personal_override(state.lock, member_id) != nullptr;
}

/// Promotes the overrides only the removed bundle owned; every one is checked before any changes.
void promote_orphaned_overrides(const BundleContext& context, ProjectBundleState& state, const std::string& bundle_id) {
    std::vector<PromotedOverride> promoted;
    // A throw for a later candidate leaves `state` as it was, since nothing is applied until this
    // loop has ended.
    for (const lock::ProjectLockedPersonalOverride& candidate : promotion_candidates(state.lock, bundle_id)) {
        promoted.push_back(promote_personal_override(context.project_root, state.lock, candidate, bundle_id));
    }
    for (const PromotedOverride& entry : promoted) apply_promoted_override(state, entry);
    std::erase_if(state.lock.overrides, [&](const lock::ProjectLockedPersonalOverride& entry) {
        return std::any_of(promoted.begin(), promoted.end(),
                           [&](const PromotedOverride& promotion) { return promotion.id == entry.id; });
    });
    // member_kept walks the dependency graph of this lock next, so the graph must match the
    // promoted state by then. With no promotion, nothing here has changed it.
    if (!promoted.empty()) resolution::refresh_lock_graph(state.lock);
}

}  // namespace

BundleRemovalPlan remove_bundle(const BundleContext& context, const std::string& bundle_id) {
    model::validate_skill_id(bundle_id);
    BundleRemovalPlan plan{.summary = {.bundle_id = bundle_id, .version = {}, .removed = {}, .retained = {}, .promoted = {}},
                           .state = load_project_bundle_state(context.project_root),
                           .expected = {}};
    // Copied before the first change, so `expected` holds the project as it was loaded.
    plan.expected = plan.state;
    const lock::ProjectLockedBundleEntry* found = installed_bundle_entry(plan.state.lock, bundle_id);
    if (found == nullptr) throw ServiceError::skill_not_found("Bundle '" + bundle_id + "' is not installed");
    // A copy, not the pointer: erasing the bundle below invalidates `found`, and the members and
    // version are still read after promotion has changed the lock.
    const lock::ProjectLockedBundleEntry removed = *found;
    const std::set<std::string> overrides_before = personal_override_ids(plan.state.lock);

    promote_orphaned_overrides(context, plan.state, bundle_id);
    for (const lock::ProjectLockedBundleMember& member : removed.members) {
        if (member_kept(plan.state, bundle_id, member.id)) {
            plan.summary.retained.push_back(member.id);
            continue;
        }
        // Checked only for folders that are to go. An edited one throws and no plan is returned.
        ensure_member_not_modified(context.skills_dir, member.id, member.digest);
        plan.summary.removed.push_back(member.id);
    }

    std::erase_if(plan.state.lock.bundles, [&](const lock::ProjectLockedBundleEntry& entry) { return entry.id == bundle_id; });
    plan.state.declarations.bundles.erase(bundle_id);
    const std::set<std::string> overrides_after = personal_override_ids(plan.state.lock);
    // Both inputs are std::set, which gives the sorted ranges set_difference needs. With {a, b}
    // before and {b} after, the summary lists a as promoted.
    std::set_difference(overrides_before.begin(), overrides_before.end(), overrides_after.begin(), overrides_after.end(),
                        std::back_inserter(plan.summary.promoted));
    plan.summary.version = removed.version;
    return plan;
}

}  // namespace plumewise::core::bundles
