// The bodies of the `optimization` commands. Skill optimisation is not part of this build yet:
// each body fails as unavailable until its subsystem takes the options record.

#include "commands/common/unavailable_body.hpp"
#include "commands/optimization/declarations.hpp"

namespace plumewise::cli::optimization {

void optimization_run_command(const OptimizationRunOptions&) { unavailable_body("optimization run")(); }
void optimization_resume_command(const std::filesystem::path&) { unavailable_body("optimization resume")(); }
void optimization_status_command(const OptimizationStatusOptions&) { unavailable_body("optimization status")(); }
void optimization_inspect_command(const OptimizationInspectOptions&) { unavailable_body("optimization inspect")(); }
void optimization_export_command(const OptimizationExportOptions&) { unavailable_body("optimization export")(); }

}  // namespace plumewise::cli::optimization
