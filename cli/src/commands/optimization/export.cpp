/*
 * Hands the run directory and the destination to the library's skill export, and prints nothing of
 * its own.
 */
#include "commands/optimization/declarations.hpp"
#include "plumewise/agents/skillopt/runs/run_views.hpp"

namespace plumewise::cli::optimization {

void optimization_export_command(const OptimizationExportOptions& options) {
    agents::skillopt::runs::export_best_skill(options.run_dir, options.out);
}

}  // namespace plumewise::cli::optimization
