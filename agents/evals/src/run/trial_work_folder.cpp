#include "run/trial_work_folder.hpp"

#include <system_error>
#include <vector>

#include "plumewise/agents/evals/artifacts/run_directory.hpp"
#include "plumewise/agents/evals/settings/eval_settings.hpp"
#include "plumewise/agents/evals/suite/cases_csv.hpp"

namespace plumewise::agents::evals::run {

namespace fs = std::filesystem;

namespace {

bool is_folder(const fs::path& path) {
    std::error_code ignored;
    return fs::is_directory(path, ignored);
}

std::optional<std::map<std::string, fs::path>> recorded_subdirs(const fs::path& project_root) {
    try {
        const settings::EvalConfig config = settings::load_eval_config(project_root / "skill-project.toml", project_root);
        std::map<std::string, fs::path> subdirs;
        for (const suite::EvalCase& eval_case : suite::parse_cases_csv(config.prompts_path))
            subdirs.emplace(eval_case.id, eval_case.workspace_subdir.value_or(fs::path()));
        return subdirs;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

/// The `workspace-...` folder under a `workspaces` folder that `skill_path` lies in, if any.
std::optional<fs::path> kept_folder_name(const fs::path& skill_path) {
    const std::vector<fs::path> parts(skill_path.begin(), skill_path.end());
    for (std::size_t at = parts.size(); at-- > 1;) {
        if (parts[at - 1] == "workspaces" && parts[at].string().starts_with("workspace-")) return parts[at];
    }
    return std::nullopt;
}

}  // namespace

TrialWorkFolders::TrialWorkFolders(const artifacts::SummaryResult& summary, fs::path run_dir)
    : project_root_(summary.skill_project_root), run_dir_(std::move(run_dir)),
      subdirs_(recorded_subdirs(summary.skill_project_root)) {}

std::optional<fs::path> TrialWorkFolders::find(const std::string& case_id,
                                               const std::optional<artifacts::TrialResult>& recorded) const {
    if (!subdirs_) return std::nullopt;
    const auto subdir = subdirs_->find(case_id);
    if (subdir == subdirs_->end()) return std::nullopt;
    std::optional<fs::path> root = project_root_;
    if (recorded && recorded->retained_workspace) root = retained_scratch(*recorded->retained_workspace);
    else if (recorded && recorded->skill_path) root = old_retained_scratch(*recorded->skill_path);
    if (!root) return std::nullopt;
    const fs::path folder = subdir->second.empty() ? *root : *root / subdir->second;
    return is_folder(folder) ? std::optional<fs::path>(folder) : std::nullopt;
}

bool TrialWorkFolders::records_kept_skill_path(const artifacts::TrialResult& recorded) {
    return recorded.skill_path && !recorded.retained_workspace && kept_folder_name(*recorded.skill_path);
}

// A retained workspace is `<run dir>/workspaces/workspace-<case>[-n]`: the first place that holds
// it.
std::optional<fs::path> TrialWorkFolders::retained_scratch(const fs::path& recorded) const {
    for (const fs::path& scratch : artifacts::kept_workspace_places(run_dir_, recorded)) {
        if (is_folder(scratch)) return scratch;
    }
    return std::nullopt;
}

// Runs recorded before the kept workspace had a member of its own recorded the skill folder inside
// it. The recorded path may be relative to where the run was started, or the run folder moved
// since, so it is matched by its last two folders, not as a whole.
std::optional<fs::path> TrialWorkFolders::old_retained_scratch(const fs::path& skill_path) const {
    const std::optional<fs::path> name = kept_folder_name(skill_path);
    if (!name) return std::nullopt;
    const fs::path scratch = artifacts::kept_workspaces_dir(run_dir_) / *name;
    return is_folder(scratch) ? std::optional<fs::path>(scratch) : std::nullopt;
}

}  // namespace plumewise::agents::evals::run
