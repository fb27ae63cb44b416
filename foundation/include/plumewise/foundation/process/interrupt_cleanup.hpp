#pragma once

// A program killed by Ctrl-C or SIGTERM runs none of its destructors: the scratch folders it
// registered with remove_at_end_if_left (files/temp_folder.hpp) would stay behind, and the
// children it started in process groups of their own would go on writing into them.

namespace plumewise::foundation::process {

/// From the first call on, SIGINT and SIGTERM first end the children still running (with their
/// process groups) and remove the folders still registered with remove_at_end_if_left, then end
/// the program as the signal would have. A signal whose action is
/// not the default one is left alone: a command that watches it (a server, an agent run) or a
/// job started with it ignored keeps its own handling. Later calls do nothing.
void remove_left_folders_on_interrupt();

/// Waits for the end by the signal once one came, and returns otherwise: the clean-up removes
/// folders the run may still be writing into, so a run that fails or ends meanwhile must not say
/// so or end with a status of its own.
void end_by_the_interrupt_if_one_came();

}  // namespace plumewise::foundation::process
