#pragma once

// Starting and resuming an optimisation run from its files, as the `optimization run` and
// `optimization resume` commands do; both return the closing line for standard output.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "plumewise/agents/evals/runner/eval_runner.hpp"
#include "plumewise/core/time/utc_time.hpp"
#include "plumewise/foundation/progress/run_voice.hpp"

namespace plumewise::agents::skillopt::runs {

struct FreshRunRequest {
    std::filesystem::path config;
    /// Replaces the file's `out_dir`; relative to the configuration's folder like it.
    std::optional<std::filesystem::path> out_dir;
    bool no_isolation = false;
};

/// Reads and checks the configuration, suite and checks, creates a run folder under the output
/// folder and archives the inputs and a provenance `optimize.toml` there, then trains. Nothing is
/// written before every input has passed its checks. What it says while it runs is said through
/// `voice`. Throws config::SkilloptError.
std::string run_optimization(const FreshRunRequest& request, const evals::runner::EvalRunner& runner,
                             foundation::progress::RunVoice& voice);

/// Continues the run in `run_dir` from its saved state, with the inputs its own configuration
/// names. Nothing is written before training continues, so a failed resume can be repeated.
/// Throws config::SkilloptError.
std::string resume_optimization(const std::filesystem::path& run_dir, const evals::runner::EvalRunner& runner,
                                foundation::progress::RunVoice& voice);

/// Creates a new, empty run folder under `out_dir` named after `start`; when a run of the same
/// second holds that name, "<name>-2", "-3" and so on, so two runs never share a folder.
/// Throws std::filesystem::filesystem_error.
std::filesystem::path create_run_folder(const std::filesystem::path& out_dir, core::time::UtcTime start);

}  // namespace plumewise::agents::skillopt::runs
