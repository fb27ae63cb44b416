#include "plumewise/agents/evals/run/evaluation_files.hpp"

#include "plumewise/agents/evals/checks/load_checks.hpp"

namespace plumewise::agents::evals::run {

namespace fs = std::filesystem;

std::vector<fs::path> evaluation_files(const settings::EvalConfig& config, const fs::path& output_dir) {
    std::vector<fs::path> files = {config.project_root / ".git", config.project_root / ".plumewise",
                                   config.prompts_path, fs::absolute(output_dir)};
    if (!config.checks_path) return files;
    files.push_back(*config.checks_path);
    checks::ChecksFile checks_file;
    try {
        checks_file = checks::load_checks_file(*config.checks_path);
    } catch (const std::exception&) {
        return files;
    }
    // Prompt files are read from the checks file's folder, as the judges read them.
    const fs::path checks_dir = config.checks_path->parent_path();
    for (const checks::JudgeDefinition& judge : checks_file.judge) {
        for (const auto* file : {&judge.prompt_file, &judge.system_prompt_file, &judge.retry_prompt_file}) {
            if (*file) files.push_back(checks_dir / **file);
        }
    }
    return files;
}

}  // namespace plumewise::agents::evals::run
