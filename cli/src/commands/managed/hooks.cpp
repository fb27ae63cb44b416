/*
 * Prints one of two hook views, the administrator-level one or this user's.
 */
#include "commands/managed/declarations.hpp"
#include "commands/managed/managed_environment.hpp"
#include "commands/managed/managed_hooks_view.hpp"
#include "plumewise/cli/output/line_printer.hpp"
#include "plumewise/core/managed/managed_timer.hpp"

namespace plumewise::cli::managed {

void managed_hooks_command(const ManagedArgs& options) {
    // Built for both views, so faulty settings or an unknown home folder end the command even with
    // --system.
    const ManagedEnvironment environment = ManagedEnvironment::from_process();
    output::print_line(options.system ? system_hooks_view(environment, core::managed::platform_timer_kind(), options.json)
                              : user_hooks_view(environment, options.json));
}

}  // namespace plumewise::cli::managed
