#pragma once

// `project install --global`: the user's global skills restored from global-skills.lock by the
// core's global install, as text or as one compact install record.

#include "plumewise/cli/commands/project_options.hpp"
#include "plumewise/core/project_apply/global_install.hpp"

namespace plumewise::cli {

/// The option checks, the selection, the plan and, unless a dry run, the apply. Throws CliError.
void install_global(const ProjectInstallOptions& options, const core::project_apply::GlobalInstallSeams& seams = {});

}  // namespace plumewise::cli
