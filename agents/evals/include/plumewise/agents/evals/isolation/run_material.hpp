#pragma once

// The files of a skill's folder that belong to its evaluation rather than to the skill: the
// folders of eval and optimisation runs, however far a run got, and scorecards. They are told by
// what they hold, never by their name alone: a skill's own summary.json, or a lone file shaped
// like a trial's result, stays a skill file.

#include <filesystem>

namespace plumewise::agents::evals::isolation {

enum class FileKind {
    SkillFile,
    /// A temporary that a run's write of one of its records left.
    RunRecord,
    /// A scorecard document, or a page whose `id="scorecards"` block holds scorecard documents.
    Scorecard,
};

/// What the regular file at `path` is, read no further than its kind needs.
FileKind classify_file(const std::filesystem::path& path);

/// Whether `folder` is a run's: its own root holds an eval agent folder's summary.json, an
/// optimisation run's runtime_state.json or history.json, each as the program writes it; or it is
/// a trial folder ("trial-<n>" holding a trial's result.json, trace.jsonl or a temporary of one),
/// or holds one one or two folders down (a case folder, an agent folder).
bool is_run_folder(const std::filesystem::path& folder);

}  // namespace plumewise::agents::evals::isolation
