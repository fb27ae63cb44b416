// The bodies of the `optimization` commands. Skill optimisation is not part of this build yet:
// each body fails as unavailable until its subsystem takes the options record.

#include "plumewise/cli/commands/optimization_commands.hpp"
#include "plumewise/cli/commands/unavailable_body.hpp"

namespace plumewise::cli {

CommandBody optimization_run_command(OptimizationRunOptions) { return unavailable_body("optimization run"); }
CommandBody optimization_resume_main_body(std::filesystem::path) { return unavailable_body("optimization resume"); }
CommandBody optimization_status_command(OptimizationStatusOptions) { return unavailable_body("optimization status"); }
CommandBody optimization_inspect_command(OptimizationInspectOptions) {
    return unavailable_body("optimization inspect");
}
CommandBody optimization_export_command(OptimizationExportOptions) { return unavailable_body("optimization export"); }

}  // namespace plumewise::cli
