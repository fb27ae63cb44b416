#pragma once

#include <memory>

#include "commands/project/options.hpp"
#include "plumewise/framework/app/app_builder.hpp"

namespace plumewise::cli::project {

// The bodies of the `project` commands; each throws on failure. Not built yet: each fails as
// not available in this build.
void project_init_command(const ProjectInitOptions& options);
void project_install_command(const ProjectInstallOptions& options);
void project_repin_command(const ProjectRepinOptions& options);

/// Registers `project init`, `project install` and `project repin` (the group itself is the
/// command tree's).
void declare_commands(framework::app::AppBuilder& builder, const std::shared_ptr<context::CliContext>& context);

}  // namespace plumewise::cli::project
