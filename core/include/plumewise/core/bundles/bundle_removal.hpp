#pragma once

// Planning the removal of an installed bundle: which member folders go and which stay, the
// personal overrides promoted to direct dependencies, and the project state afterwards. The plan
// writes nothing; commit_bundle_lifecycle applies it.

#include <string>

#include "plumewise/core/bundles/bundle_context.hpp"
#include "plumewise/core/bundles/bundle_lock_state.hpp"
#include "plumewise/core/bundles/bundle_removal_summary.hpp"

namespace plumewise::core::bundles {

struct BundleRemovalPlan {
    BundleRemovalSummary summary;
    ProjectBundleState state;     ///< manifest, declarations and lock after the removal
    ProjectBundleState expected;  ///< as loaded, for the commit to compare with the project
};

/// Plans removing `bundle_id` from the context's project. A member stays when another bundle
/// owns it, the manifest requires it (directly or through the lock's dependencies) or it keeps a
/// personal override; every other member's folder must be unedited. The cached artifact and the
/// bundle history are left alone. Throws ServiceError: the id's Validation; the loaders' errors;
/// SkillNotFound "Bundle '{id}' is not installed"; the promotion's failures; InvalidOperation
/// "Skill '{id}' is locally modified; Plumewise will not replace or delete it".
BundleRemovalPlan remove_bundle(const BundleContext& context, const std::string& bundle_id);

}  // namespace plumewise::core::bundles
