/*
 * Chooses between the hook run and a direct apply, which may first wait for the timer.
 */
#include "commands/managed/declarations.hpp"
#include "commands/managed/managed_apply_task.hpp"
#include "commands/managed/managed_hook_run.hpp"
#include "commands/managed/managed_timer_wait.hpp"

namespace plumewise::cli::managed {

void managed_apply_command(const ManagedArgs& options) {
    // Returns before the timer wait and the apply task, so neither runs here for a hook.
    if (options.hook) return managed_hook_command(*options.hook);
    if (options.timer) wait_for_timer();
    run_apply_task([json = options.json] { return apply_blocking_task(json); });
}

}  // namespace plumewise::cli::managed
