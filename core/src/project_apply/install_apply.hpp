#pragma once

// The leased half of `project install`: the targets a plan reports, and the apply that puts the
// bundles back and places the plan under one writer lease and one journal.

#include <filesystem>
#include <vector>

#include "plumewise/core/project_apply/install_bundles.hpp"
#include "plumewise/core/project_apply/install_plan.hpp"
#include "plumewise/core/project_apply/project_install.hpp"

namespace plumewise::core::project_apply {

/// One target per planned skill, by id, judged against what `service` has installed.
std::vector<LifecycleTarget> install_targets(const InstallPlan& plan, const service::PlumewiseService& service);

struct LeasedInstall {
    std::filesystem::path project_root;
    std::filesystem::path skills_dir;
    std::vector<BundleMemberRecord> bundle_members;
    bool exactly_locked = false;
};

/// Applies the plan under the lease ("install bundles and skills"); a failure leaves every
/// journalled path as it was, or, when that restore fails too, the lease's recovery markers and
/// the journal's backups.
AppliedInstall apply_install_plan(const LeasedInstall& run, InstallPlan plan, service::PlumewiseService& service,
                                  const InstallSeams& seams);

}  // namespace plumewise::core::project_apply
