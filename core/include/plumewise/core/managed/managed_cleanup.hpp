#pragma once

// What an apply run takes back after deploying: its own folders no longer wanted, skills in the
// agents' folders the state blocks or doesn't allow, blocked skills in the current project, and
// store entries no state skill needs. Nothing here ends the run.

#include <filesystem>
#include <vector>

#include "plumewise/core/managed/agent_targets.hpp"
#include "plumewise/core/managed/deployment_records.hpp"

namespace plumewise::core::managed {

/// Entries whose target isn't a run target or whose id no state skill has: an unchanged folder is
/// removed (listed in `removed`), a changed one quarantined as `modified`, a missing one just
/// forgotten; an entry whose folder stays is kept for the next run.
void remove_unwanted_entries(const ApplyInput& input, const ManagedState& state, const std::vector<AgentTarget>& targets,
                             Ownership& ownership, ApplyOutcome& outcome);

/// Quarantines every visible folder of the targets whose digest the state blocks or doesn't
/// allow, and forgets the entries for it.
void sweep_target_folders(const ApplyInput& input, const ManagedState& state, const std::vector<AgentTarget>& targets,
                          Ownership& ownership, ApplyOutcome& outcome);

/// Quarantines the project's blocked skills (not-allowed ones stay) and lists the project
/// folders named like a state skill in `project_clashes`.
void check_project_folder(const ApplyInput& input, const ManagedState& state, const std::filesystem::path& project_skills,
                          ApplyOutcome& outcome);

/// Removes every store entry no state skill names; the first error stops it and is the one
/// failure "store".
void clean_store(const ApplyInput& input, const ManagedState& state, ApplyOutcome& outcome);

}  // namespace plumewise::core::managed
