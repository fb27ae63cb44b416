#pragma once

// Where a finished trial's agent worked, for re-scoring the checks that read that folder: an
// isolated trial's scratch folder is gone unless it was retained as failed.

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "plumewise/agents/evals/artifacts/artifact_records.hpp"

namespace plumewise::agents::evals::run {

class TrialWorkFolders {
public:
    /// Reads the sub-folders of the suite the run recorded (through its `skill_project_root`); a
    /// suite that cannot be read leaves every sub-folder unknown.
    TrialWorkFolders(const artifacts::SummaryResult& summary, std::filesystem::path run_dir);

    /// The folder the trial's agent worked in while it is still there: the project folder (joined
    /// with the case's sub-folder) for a trial that ran in place or left no result, the retained
    /// workspace for an isolated one that was kept. None when it is gone or cannot be told.
    std::optional<std::filesystem::path> find(const std::string& case_id,
                                              const std::optional<artifacts::TrialResult>& recorded) const;

    /// Whether `recorded` comes from a run that recorded its skill folder where the workspace was
    /// kept, not where the trial saw it, so its trace cannot be matched against it.
    static bool records_kept_skill_path(const artifacts::TrialResult& recorded);

private:
    std::optional<std::filesystem::path> retained_scratch(const std::filesystem::path& recorded) const;
    std::optional<std::filesystem::path> old_retained_scratch(const std::filesystem::path& skill_path) const;

    std::filesystem::path project_root_;
    std::filesystem::path run_dir_;
    /// Case id to its sub-folder (empty for none); absent when the suite could not be read.
    std::optional<std::map<std::string, std::filesystem::path>> subdirs_;
};

}  // namespace plumewise::agents::evals::run
