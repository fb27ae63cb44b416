#pragma once

// What an isolated trial leaves out of the project it deploys as the skill under test: the agent
// being graded must not read the answer key or earlier runs.

#include <filesystem>
#include <vector>

#include "plumewise/agents/evals/settings/eval_settings.hpp"

namespace plumewise::agents::evals::run {

/// The project's `.git` and `.plumewise` folders, the suite, the checks file and every judge
/// prompt file it names, and `output_dir`. Folders of earlier runs are found by the copy itself.
/// A checks file that cannot be read names no prompt files.
std::vector<std::filesystem::path> evaluation_files(const settings::EvalConfig& config,
                                                    const std::filesystem::path& output_dir);

}  // namespace plumewise::agents::evals::run
