/*
 * Declares the project repin entry point, which receives its core seams from the caller.
 */
#pragma once

#include "commands/project/options.hpp"
#include "plumewise/core/project_apply/repin_apply.hpp"

namespace plumewise::cli::project {

void run_project_repin(const ProjectRepinOptions& options, const core::project_apply::RepinSeams& seams);

}  // namespace plumewise::cli::project
