#pragma once

// Reading a run directory's files for the views.

#include <filesystem>
#include <string>

#include "plumewise/agents/skillopt/config/input_files.hpp"

namespace plumewise::agents::skillopt::runs {

/// Throws config::SkilloptError "OPTIMIZE_RUN_DIR_MISSING: run directory not found: <run_dir>" when
/// nothing is at `run_dir`.
void require_run_dir(const std::filesystem::path& run_dir);

/// The whole file at `path`; a failure is config::SkilloptError Io.
std::string read_or_io_error(const std::filesystem::path& path);

}  // namespace plumewise::agents::skillopt::runs
