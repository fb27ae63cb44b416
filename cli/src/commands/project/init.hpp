#pragma once

// `project init`: a new skill-project.toml in the current folder (core::manifest::init_project),
// its questions asked and answered here.

#include "commands/project/options.hpp"
#include "plumewise/cli/output/console.hpp"

namespace plumewise::cli::project {

/// The body, asking its questions on `console`. Throws what init_project throws.
void project_init_command(const ProjectInitOptions& options, output::Console& console);

}  // namespace plumewise::cli::project
