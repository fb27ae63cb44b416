#pragma once

// `project install` with the points where a test steps in.

#include "commands/project/options.hpp"
#include "plumewise/core/project_apply/project_install.hpp"

namespace plumewise::cli::project {

/// The whole command: with --json a failure is printed as the "blocked" record before it is
/// thrown. Throws CliError.
void run_project_install(const ProjectInstallOptions& options, const core::project_apply::InstallSeams& seams);

}  // namespace plumewise::cli::project
