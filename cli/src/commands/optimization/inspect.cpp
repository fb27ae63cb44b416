/*
 * Shows one step of a run: the library picks the content by `show` and writes it through
 * `print_line`.
 */
#include "commands/optimization/declarations.hpp"
#include "plumewise/agents/skillopt/runs/run_views.hpp"
#include "plumewise/cli/output/line_printer.hpp"

namespace plumewise::cli::optimization {

void optimization_inspect_command(const OptimizationInspectOptions& options) {
    agents::skillopt::runs::inspect_step(options.run_dir, options.step, options.show, output::print_line);
}

}  // namespace plumewise::cli::optimization
