#pragma once

#include <filesystem>
#include <string_view>

#include "plumewise/agents/evals/artifacts/artifact_records.hpp"

namespace plumewise::agents::evals::run {

/// The summary.json of a finished runtime folder that a command goes on to `purpose` ("re-score",
/// "judge"). Throws errors::EvalError SuiteRun when the folder does not exist, the summary cannot
/// be read, or it lists no case.
artifacts::SummaryResult read_finished_run(const std::filesystem::path& run_dir, std::string_view purpose);

/// The same for `eval report`, which shows a summary that lists no case as long as it counts some.
artifacts::SummaryResult read_reported_run(const std::filesystem::path& run_dir);

}  // namespace plumewise::agents::evals::run
