#pragma once

#include <toml++/toml.h>

namespace plumewise::core::manifest {

/// Refuses what a project file must never set, because whoever can change the file could use it
/// to redirect where skills come from or to run code: managed settings, credential commands, and
/// bearer auth that does not name its environment variable. Looks at the raw table only, so it
/// applies even when the rest of the file does not read. Throws a manifest parse error.
void check_project_file_policy(const ::toml::table& raw);

}  // namespace plumewise::core::manifest
