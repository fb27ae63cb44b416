/*
 * Rewrites the content digests in a lock file while holding the writer lease, and plans the global
 * variant of that rewrite.
 */
#include "plumewise/core/project_apply/repin_apply.hpp"

#include <exception>
#include <utility>

#include "plumewise/core/project_state/writer_lease.hpp"
#include "plumewise/core/service/service_start.hpp"

namespace plumewise::core::project_apply {

// Recovery comes first, so the plan is made from the state it leaves behind.
lock::RepinPlan plan_recovered_global_repin(const std::filesystem::path& lock_file, const std::filesystem::path& skills_dir) {
    service::recover_global_state(lock_file, skills_dir);
    return lock::plan_global_repin(lock_file, skills_dir);
}

lock::RepinPlan repin_under_lease(const std::filesystem::path& state_folder, const std::filesystem::path& skills_dir,
                                  const std::function<lock::RepinPlan()>& plan, const RepinSeams& seams) {
    project_state::WriterLease lease =
        project_state::WriterLease::acquire(state_folder, skills_dir, "repin content digests");
    lock::RepinPlan written;
    // The failure is held back so that the lease is released explicitly on both paths before the
    // error travels on.
    std::exception_ptr failure;
    try {
        // The plan is made only once the lease is held, not passed in ready-made.
        lock::RepinPlan planned = plan();
        if (seams.between_plan_and_rewrite) seams.between_plan_and_rewrite();
        written = lock::rewrite_lock_digests(std::move(planned));
    } catch (...) {
        failure = std::current_exception();
    }
    std::move(lease).release();
    if (failure) std::rethrow_exception(failure);
    return written;
}

}  // namespace plumewise::core::project_apply
