#pragma once

// What a run or resume says when its training ended: how many steps the run directory records,
// and the closing line with the warning of a run that made none.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace plumewise::agents::skillopt::state {

/// The number of elements of `run_dir`/history.json; 0 when it is missing, unreadable or not a
/// JSON array.
std::size_t history_step_count(const std::filesystem::path& run_dir);

struct ClosingLine {
    std::string line;
    /// For standard error, before the line.
    std::optional<std::string> warning;
};

ClosingLine warn_zero_steps(std::size_t steps, const std::filesystem::path& best_skill);

}  // namespace plumewise::agents::skillopt::state
