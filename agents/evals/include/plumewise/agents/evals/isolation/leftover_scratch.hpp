#pragma once

// The removal of the scratch folders that agent runs make in the system's temporary folder, once
// the run that made them is gone.

#include <cstddef>
#include <filesystem>
#include <set>
#include <span>
#include <string_view>
#include <vector>

namespace plumewise::agents::evals::isolation {

struct LeftoverScratch {
    std::size_t removed = 0;
    std::vector<std::filesystem::path> kept_codex_homes;  ///< each holds a login that differs from the user's
    std::filesystem::path temp_folder;                    ///< empty when the system names none
};

/// Removes the folders with one of `prefixes`, and the scratch codex homes, of runs that no
/// longer run (killed, or ended by a power cut). Folders of running runs stay, so do those of the
/// ended runs in `busy_runs` (process ids), whose agents may still work in them, and so does a
/// codex home that may hold the one login codex refreshed during the run that left it.
LeftoverScratch remove_leftover_scratch_folders(std::span<const std::string_view> prefixes,
                                                const std::set<int>& busy_runs = {});

/// Removes this process's own folders with one of `prefixes`, for a run ended by a signal;
/// returns how many went.
std::size_t remove_own_scratch_folders(std::span<const std::string_view> prefixes);

}  // namespace plumewise::agents::evals::isolation
