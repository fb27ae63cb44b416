#pragma once

// The scorecard of the runs under a root folder: the runs are found and read, their observations
// folded into the metrics, and the document filled; the gates are decided on the result.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "plumewise/agents/evals/scorecard/metrics_file.hpp"
#include "plumewise/agents/evals/scorecard/scorecard_document.hpp"

namespace plumewise::agents::evals::scorecard {

/// A scorecard with what its gates look at besides the document.
struct ScorecardBuild {
    Scorecard card;
    std::vector<std::string> duplicate_cases;  ///< "{id} ({n} runs)", by id
    std::vector<std::string> empty_metrics;    ///< metrics that selected nothing, in file order
};

/// The run folders under `root`: the folders of regular files named summary.json, the root itself
/// included; links below the root are not followed, unreadable entries skipped. Sorted component by
/// component, without repeats. Throws errors::EvalError Scorecard (EVAL_SCORECARD_NO_RUNS) when
/// nothing exists at the root or no run is found.
std::vector<std::filesystem::path> find_run_dirs(const std::filesystem::path& root);

/// "YYYY-MM-DDTHH:MM:SSZ" from the last component of `run_dir` named like a run's time stamp
/// (2026-09-04T12-00-00Z, also without the Z or with a "-2" suffix); none when no component is.
std::optional<std::string> run_started_at(const std::filesystem::path& run_dir);

/// Reads every run under `root` and folds it into a scorecard of `metrics`, generated at `now`.
/// The suites are checked and digested after the runs are read. Throws errors::EvalError Scorecard
/// or ScorecardConfig.
ScorecardBuild build_scorecard(const std::filesystem::path& root, const std::filesystem::path& metrics_path,
                               const MetricsFile& metrics, core::time::UtcTime now);

/// The SHA-256 of the benchmark files, in path order without repeats: per file its path relative to
/// the metrics file's folder ("/" between components), a zero byte, its length as 8 little-endian
/// bytes, then its bytes. Throws errors::EvalError ScorecardConfig when a file cannot be read.
std::string benchmark_digest(const std::filesystem::path& metrics_path, std::vector<std::filesystem::path> files);

struct GateOverrides {
    bool allow_mixed_targets = false;
    bool allow_duplicate_cases = false;
    bool allow_mixed_judges = false;
    bool no_fail = false;
};

/// The message of the first gate that fires, in the order mixed targets, duplicate cases, mixed
/// judges, empty metrics, below threshold; none when the scorecard passes them all.
std::optional<std::string> first_failing_gate(const ScorecardBuild& build, const std::filesystem::path& root,
                                              const GateOverrides& overrides);

/// The scorecard as the table of the command's text output, one line per element.
std::vector<std::string> scorecard_table(const Scorecard& card);

}  // namespace plumewise::agents::evals::scorecard
