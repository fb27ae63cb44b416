#pragma once

// The folder of one eval run under the output folder, named by its start time.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "plumewise/core/time/utc_time.hpp"

namespace plumewise::agents::evals::run {

/// The start time as a folder name: 2026-09-04T12-00-00Z.
std::string run_stamp(core::time::UtcTime start);

/// Creates `<output_dir>/<stamp>`, else the first of `<stamp>-2` ... `<stamp>-999` that this call
/// creates itself: each name is made exclusively, so two runs started in the same second never
/// share a folder. Throws errors::EvalError SuiteRun "Failed to create output directory '...':
/// ...", or artifacts::ArtifactError RunDirExhausted or Io.
std::filesystem::path create_run_folder(const std::filesystem::path& output_dir, std::string_view stamp);

/// Removes the temporary trial files that runs which no longer run (killed, or ended by a power
/// cut) left in the run folders of `output_dir`. Only a runtime folder without its summary.json,
/// the mark of a finished runtime, is looked into, and never through a link. Returns how many went.
std::size_t remove_leftover_trial_files(const std::filesystem::path& output_dir);

}  // namespace plumewise::agents::evals::run
