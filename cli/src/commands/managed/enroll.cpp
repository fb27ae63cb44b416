/*
 * Runs the enrolment task on the blocking pool, then prints its text or fails.
 */
#include "commands/managed/declarations.hpp"
#include "commands/managed/managed_apply_task.hpp"

namespace plumewise::cli::managed {

void managed_enroll_command(const ManagedArgs& options) {
    run_apply_task([json = options.json] { return enroll_blocking_task(json); });
}

}  // namespace plumewise::cli::managed
