#pragma once

// Re-pinning legacy content digests under the writer lease: the plan that is written is always
// the one made under the lease.

#include <filesystem>
#include <functional>

#include "plumewise/core/lock/repin_rewrite.hpp"

namespace plumewise::core::project_apply {

/// Where a test may step into a writing repin.
struct RepinSeams {
    /// Under the lease, after the second planning and before the rewrite.
    std::function<void()> between_plan_and_rewrite;
};

/// lock::plan_global_repin once a torn global state is put back (service::recover_global_state):
/// a check that takes no lease reads the lock as a writer would find it. Throws ServiceError.
lock::RepinPlan plan_recovered_global_repin(const std::filesystem::path& lock_file, const std::filesystem::path& skills_dir);

/// Takes the writer lease ("repin content digests") over `state_folder` and `skills_dir`, plans
/// again with `plan` and rewrites what that plan can re-pin. The lease is released whatever the
/// rewrite did, and a failed release replaces the result. Throws ServiceError.
lock::RepinPlan repin_under_lease(const std::filesystem::path& state_folder, const std::filesystem::path& skills_dir,
                                  const std::function<lock::RepinPlan()>& plan, const RepinSeams& seams = {});

}  // namespace plumewise::core::project_apply
