#pragma once

// What an isolated trial leaves out of the project it deploys as the skill under test: the agent
// being graded must not read the answer key or earlier runs.

#include <filesystem>
#include <vector>

#include "plumewise/agents/evals/settings/eval_settings.hpp"

namespace plumewise::agents::evals::run {

/// `file`, and its folder when that is a sub-folder of `project_root`: the material kept beside an
/// evaluation file (an answer key beside the suite) goes with it.
std::vector<std::filesystem::path> with_own_folder(const std::filesystem::path& project_root,
                                                   const std::filesystem::path& file);

/// The checks file with its folder (with_own_folder) and every judge prompt file it names, wherever
/// that lies. A checks file that cannot be read names no prompt files.
std::vector<std::filesystem::path> checks_files(const std::filesystem::path& project_root,
                                                const std::filesystem::path& checks_file);

/// The project's `.git` and `.plumewise` folders, the suite with its folder and the checks_files.
/// Folders of earlier runs are found by the copy itself.
std::vector<std::filesystem::path> evaluation_files(const settings::EvalConfig& config);

/// The same for the skill whose folder is `project_root`, whoever runs its trials: the eval
/// settings of its skill-project.toml as written. Settings that cannot be read name no files.
std::vector<std::filesystem::path> project_evaluation_files(const std::filesystem::path& project_root);

}  // namespace plumewise::agents::evals::run
