#pragma once

// Re-scoring a finished runtime folder of an eval run from its saved traces and results, against
// the checks file the run recorded. Nothing is written.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "plumewise/agents/evals/artifacts/artifact_records.hpp"
#include "plumewise/foundation/progress/run_voice.hpp"

namespace plumewise::agents::evals::run {

struct RescoreResult {
    /// The recorded summary with the counts, the verdict and each re-scored case replaced.
    artifacts::SummaryResult summary;
    /// Cases without a scorable trial, in summary order.
    std::vector<std::string> unmeasured;
};

/// Re-scores `run_dir`. A listed case whose folder is gone keeps its recorded result and counts by
/// its recorded status, with a warning said through `voice`. A file_exists check is decided again in the
/// folder the trial worked in while that folder exists (the project, or a retained workspace);
/// otherwise its recorded result stands, and a warning says once how many were kept. Skill checks
/// match the trace against the paths the trial saw; a run that recorded its kept workspace's skill
/// folder instead keeps the recorded results of those without a path of their own, saying how
/// many. The judges' results and `judge_excluded` stay as judged, and count in the verdict. Throws
/// errors::EvalError SuiteRun, checks::ChecksLoadError for the recorded checks, or
/// artifacts::ArtifactError for the run's files.
RescoreResult rescore_run(const std::filesystem::path& run_dir, foundation::progress::RunVoice& voice);

/// The message re-scoring fails with, if it fails: unmeasured cases always, a failed suite unless
/// `no_fail`.
std::optional<std::string> rescore_failure(const RescoreResult& result, bool no_fail);

}  // namespace plumewise::agents::evals::run
