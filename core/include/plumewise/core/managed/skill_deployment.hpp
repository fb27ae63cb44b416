#pragma once

// Deploys the skills of the accepted state: each into the store once (fetched and checked), then
// into every target folder, deciding per folder whether what is there is ours, someone's
// identical copy, a foreign skill to leave alone, or content to quarantine first.

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "plumewise/core/managed/agent_targets.hpp"
#include "plumewise/core/managed/deployment_records.hpp"
#include "plumewise/core/managed/state_acceptance.hpp"

namespace plumewise::core::managed {

/// The store entry of `skill`, fetched into the store when it isn't there or no longer matches
/// its digest (then moved into the quarantine as `modified` first, so edits made through a link
/// survive; the item is listed in the outcome). A relative artifact of a file source lies beside
/// the state file. Throws ServiceError: InvalidOperation for an artifact that can't be fetched,
/// the errors of store_artifact and of the quarantine, Io.
std::filesystem::path prepare_store_entry(const ApplyInput& input, const RunConnection& connection,
                                          const StateSkill& skill, ApplyOutcome& outcome);

/// Every skill of `state` in order into every target; preparation errors skip the skill
/// (one failure under its id), placement and quarantine errors skip one folder.
void deploy_state_skills(const ApplyInput& input, const ManagedState& state, const RunConnection& connection,
                         const std::vector<AgentTarget>& targets, Ownership& ownership, ApplyOutcome& outcome);

}  // namespace plumewise::core::managed
