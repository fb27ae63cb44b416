#include "commands/optimization/declarations.hpp"
#include "commands/optimization/optimize_call.hpp"
#include "plumewise/cli/output/line_printer.hpp"

namespace plumewise::cli::optimization {

void optimization_inspect_command(const OptimizationInspectOptions& options) {
    optimize_call(
        [&] { agents::skillopt::runs::inspect_step(options.run_dir, options.step, options.show, output::print_line); });
}

}  // namespace plumewise::cli::optimization
