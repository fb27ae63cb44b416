#include "plumewise/agents/evals/run/evaluation_files.hpp"

#include "plumewise/agents/evals/checks/load_checks.hpp"

namespace plumewise::agents::evals::run {

namespace fs = std::filesystem;

std::vector<fs::path> with_own_folder(const fs::path& project_root, const fs::path& file) {
    std::vector<fs::path> paths = {file};
    std::error_code error;
    const fs::path root = fs::weakly_canonical(project_root, error);
    const fs::path folder = fs::weakly_canonical(file, error).parent_path();
    const fs::path inside = folder.lexically_relative(root);
    if (!error && !inside.empty() && inside != "." && *inside.begin() != "..") paths.push_back(folder);
    return paths;
}

std::vector<fs::path> evaluation_files(const settings::EvalConfig& config, const fs::path& output_dir) {
    std::vector<fs::path> files = {config.project_root / ".git", config.project_root / ".plumewise",
                                   fs::absolute(output_dir)};
    const auto add = [&](const fs::path& file) {
        for (fs::path& path : with_own_folder(config.project_root, file)) files.push_back(std::move(path));
    };
    add(config.prompts_path);
    if (!config.checks_path) return files;
    add(*config.checks_path);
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
