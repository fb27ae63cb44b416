#pragma once

#include <filesystem>
#include <vector>

namespace plumewise::agents::skillopt::config {

/// Every TOML file below `project_root` that reads as an optimisation configuration, whatever its
/// name, with the suite, checks and output folder it names, each suite and checks file with its
/// folder when that is a sub-folder of the project, and the checks' judge prompt files: what an
/// isolated trial must not see.
std::vector<std::filesystem::path> optimisation_files(const std::filesystem::path& project_root);

}  // namespace plumewise::agents::skillopt::config
