#pragma once

// The files of a skill's folder that belong to its evaluation rather than to the skill: the
// records of eval and optimisation runs, however far a run got, and scorecards. They are told by
// what they hold, never by their name alone, so a skill's own summary.json stays a skill file.

#include <filesystem>

namespace plumewise::agents::evals::isolation {

enum class FileKind {
    SkillFile,
    /// A record of a run: the folders that hold it are the run's, whatever they are called.
    RunRecord,
    /// A scorecard document or page: left out on its own.
    Scorecard,
};

/// What the regular file at `path` is, read no further than its kind needs.
FileKind classify_file(const std::filesystem::path& path);

}  // namespace plumewise::agents::evals::isolation
