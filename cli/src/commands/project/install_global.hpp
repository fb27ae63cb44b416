#pragma once

// `project install --global`: the user's global skills restored from global-skills.lock by the
// core's global install, as text or as one compact install record.

#include "commands/project/options.hpp"
#include "plumewise/core/project_apply/global_install.hpp"

namespace plumewise::cli::project {

/// The option checks, the selection, the plan and, unless a dry run, the apply. Throws CliError.
void install_global(const ProjectInstallOptions& options, const core::project_apply::GlobalInstallSeams& seams = {});

}  // namespace plumewise::cli::project
