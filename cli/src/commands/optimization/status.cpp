/*
 * Shows a run's status; the library does any watching itself and writes its lines through the
 * `print_line` it is given.
 */
#include "commands/optimization/declarations.hpp"
#include "plumewise/agents/skillopt/runs/run_views.hpp"
#include "plumewise/cli/output/line_printer.hpp"

namespace plumewise::cli::optimization {

void optimization_status_command(const OptimizationStatusOptions& options) {
    agents::skillopt::runs::show_status(options.run_dir, options.watch, output::print_line);
}

}  // namespace plumewise::cli::optimization
