#pragma once

#include <cstdint>
#include <filesystem>

namespace plumewise::agents::skillopt::state {

/// Creates (with any missing parents) and returns `run_dir`/epoch_NN, the number zero-padded to at
/// least two digits (epoch_03, epoch_123). An existing folder is kept with its contents.
/// Throws std::filesystem::filesystem_error.
std::filesystem::path epoch_dir(const std::filesystem::path& run_dir, std::uint32_t epoch);

}  // namespace plumewise::agents::skillopt::state
