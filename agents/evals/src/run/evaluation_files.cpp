/*
 * Lists the paths that hold a project's evaluation material: its records, the prompts file, the
 * checks file, the prompt files its judges name, and the folders around the prompts and checks
 * files when they lie inside the project. A checks file that fails to load or a config error
 * shortens the list instead of failing the call.
 */
#include "plumewise/agents/evals/run/evaluation_files.hpp"

#include "plumewise/agents/evals/checks/load_checks.hpp"
#include "plumewise/core/model/project_files.hpp"

namespace plumewise::agents::evals::run {

namespace fs = std::filesystem;

namespace {

// The project's own records, never the skill's.
std::vector<fs::path> project_records(const fs::path& project_root) {
    return {project_root / ".git", project_root / ".plumewise"};
}

}  // namespace

std::vector<fs::path> with_own_folder(const fs::path& project_root, const fs::path& file) {
    std::vector<fs::path> paths = {file};
    std::error_code error;
    const fs::path root = fs::weakly_canonical(project_root, error);
    const fs::path folder = fs::weakly_canonical(file, error).parent_path();
    // For root /p, the file /p/evals/prompts.csv gives "evals" and its folder is added.
    // /p/prompts.csv gives "." and adds no folder, as that would be the whole project; a result
    // starting with ".." lies outside.
    const fs::path inside = folder.lexically_relative(root);
    if (!error && !inside.empty() && inside != "." && *inside.begin() != "..") paths.push_back(folder);
    return paths;
}

std::vector<fs::path> checks_files(const fs::path& project_root, const fs::path& checks_file) {
    std::vector<fs::path> files = with_own_folder(project_root, checks_file);
    checks::ChecksFile checks;
    try {
        checks = checks::load_checks_file(checks_file);
    } catch (const std::exception&) {
        // The checks file and its folder are still listed when its contents cannot be loaded.
        return files;
    }
    // Prompt files are read from the checks file's folder, as the judges read them.
    const fs::path checks_dir = checks_file.parent_path();
    for (const checks::JudgeDefinition& judge : checks.judge) {
        for (const auto* file : {&judge.prompt_file, &judge.system_prompt_file, &judge.retry_prompt_file}) {
            if (*file) files.push_back(checks_dir / **file);
        }
    }
    return files;
}

std::vector<fs::path> evaluation_files(const settings::EvalConfig& config) {
    std::vector<fs::path> files = project_records(config.project_root);
    const auto add = [&](const std::vector<fs::path>& paths) { files.insert(files.end(), paths.begin(), paths.end()); };
    add(with_own_folder(config.project_root, config.prompts_path));
    if (config.checks_path) add(checks_files(config.project_root, *config.checks_path));
    return files;
}

std::vector<fs::path> project_evaluation_files(const fs::path& project_root) {
    try {
        return evaluation_files(
            settings::read_eval_config_unchecked(project_root / core::model::kProjectManifestFileName, project_root));
    } catch (const settings::EvalConfigError&) {
        // Without a usable config the prompts and checks paths are unknown, so the records are
        // what remains. Other exception types pass through.
        return project_records(project_root);
    }
}

}  // namespace plumewise::agents::evals::run
