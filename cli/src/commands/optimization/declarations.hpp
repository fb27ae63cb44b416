#pragma once

// The `optimization` group: start, resume and examine skill-optimisation runs. Each handler turns
// the validated arguments into the command's options record and hands it to the command's body.

#include <memory>

#include "commands/optimization/options.hpp"
#include "plumewise/framework/app/app_builder.hpp"

namespace plumewise::cli::optimization {

// The bodies, one per command.
void optimization_run_command(const OptimizationRunOptions& options);
void optimization_resume_command(const std::filesystem::path& run_dir);
void optimization_status_command(const OptimizationStatusOptions& options);
void optimization_inspect_command(const OptimizationInspectOptions& options);
void optimization_export_command(const OptimizationExportOptions& options);

/// Registers the five commands under the already declared group `optimization`.
void declare_commands(framework::app::AppBuilder& builder, const std::shared_ptr<context::CliContext>& context);

}  // namespace plumewise::cli::optimization

