/*
 * Builds the unavailable body for `project repin` and runs it at once, ignoring the options.
 */
#include "plumewise/cli/commands/project_commands.hpp"
#include "plumewise/cli/commands/unavailable_body.hpp"

namespace plumewise::cli {

void project_repin_command(const ProjectRepinOptions&) { unavailable_body("project repin")(); }

}  // namespace plumewise::cli
