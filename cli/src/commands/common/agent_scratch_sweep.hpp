#pragma once

// The scratch folders that agent runs (eval trials, their sessions, optimisation trials) make in
// the system's temporary folder, and their removal once the run that made them is gone.

#include <cstddef>

namespace plumewise::cli::common {

/// Ends what runs that no longer run (killed, or ended by a power cut) left running, then removes
/// their scratch folders, and says on standard error how many of each went, when any did.
/// Folders and processes of running runs stay.
void remove_leftover_scratch_folders();

/// Removes this process's own scratch folders, for a run ended by a signal; returns how many.
std::size_t remove_own_scratch_folders();

}  // namespace plumewise::cli::common
