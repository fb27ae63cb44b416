/*
 * Runs a prepared change so that a failed write leaves the project as it was. The recheck and the
 * backup come first, then the writes, then the backup is either put back or discarded, and last
 * the lease is ended. A failure before the writes only ends the lease, since there is nothing to
 * restore. run_member_change wraps this for a single skill and takes its own lease.
 */
#include "bundles/guarded_change.hpp"

#include <array>
#include <exception>

#include "bundles/lease_ending.hpp"
#include "plumewise/core/bundles/recovery_snapshot.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/model/project_files.hpp"
#include "plumewise/core/project_state/file_rollback.hpp"
#include "plumewise/core/project_state/recovery_folder.hpp"
#include "plumewise/foundation/process/run_cancellation.hpp"

namespace plumewise::core::bundles {

namespace fs = std::filesystem;

std::optional<std::string> run_guarded_bundle_change(const fs::path& project_root, const fs::path& skills_dir,
                                                     project_state::LeaseHold& hold, const GuardedBundleChange& change) {
    const BundleRecoverySnapshot snapshot = ending_lease_on_failure(hold, change.before_release, [&] {
        // Must come before the backup: a refusal then leaves no recovery folder from this call,
        // and the backup is taken of a state that was just confirmed.
        change.recheck();
        return write_bundle_recovery_map(skills_dir, change.skills, change.files,
                                         project_state::project_recovery_folder(project_root), hold.lease());
    });

    try {
        change.change();
        // Inside the try on purpose: an exception thrown here after the writes restores the backup
        // just as a failed write does.
        foundation::process::stop_if_run_cancelled();
    } catch (const std::exception& failure) {
        // Kept as an exception_ptr so that the original type survives the restore and can be
        // rethrown once the lease is ended.
        const std::exception_ptr original = std::current_exception();
        if (change.before_restore) change.before_restore();
        try {
            // The restore runs while the lease is still held; releasing first would let another
            // writer in on half-written folders.
            restore_bundle_recovery(snapshot);
        } catch (const project_state::RestoreError& restore_failure) {
            // The project is half written: whoever holds the lease, its markers must stay for a person.
            hold.lease().require_recovery();
            throw ServiceError::custom(std::string(change.failure_prefix) + failure.what() +
                                       "; recovery also failed: " + restore_failure.what());
        }
        fail_after_ending_lease(original, hold, change.before_release);
    }

    // The markers stop naming the backups before they go; a marker that still does keeps them.
    if (hold.lease().recovery_markers()->drop(snapshot.folder)) discard_bundle_recovery(snapshot);
    // The change has succeeded by now, so a release failure is returned rather than thrown, and
    // the caller decides how to report it.
    return end_lease(hold, change.before_release);
}

std::optional<std::string> run_member_change(const fs::path& project_root, const fs::path& skills_dir,
                                             const std::string& skill_id, const MemberChange& change) {
    // Taken before the recheck runs, so what the recheck reads is read under the lease.
    project_state::LeaseHold hold(project_state::WriterLease::acquire(project_root, skills_dir, change.operation));
    // The arrays are named locals because the change holds only spans of them; they must live
    // until the guarded call returns.
    const std::array<std::string, 1> skills = {skill_id};
    const std::array<fs::path, 2> files = {project_root / model::kProjectManifestFileName, project_root / model::kLockFileName};
    return run_guarded_bundle_change(project_root, skills_dir, hold,
                                     {.skills = skills,
                                      .files = files,
                                      .failure_prefix = change.failure_prefix,
                                      .recheck = change.recheck,
                                      .change = change.change,
                                      .before_restore = {},
                                      .before_release = change.before_release});
}

}  // namespace plumewise::core::bundles
