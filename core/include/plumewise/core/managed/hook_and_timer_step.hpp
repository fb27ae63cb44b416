#pragma once

// The part of an apply run that keeps the managed agents' session-start hooks and, at
// enrolment, the periodic timer in place. Neither ever fails the run: problems become warnings.

#include <vector>

#include "plumewise/core/managed/agent_targets.hpp"
#include "plumewise/core/managed/apply_input.hpp"
#include "plumewise/core/managed/deployment_records.hpp"

namespace plumewise::core::managed {

/// Installs the hook of every targeted installable agent without an administrator-level one and
/// removes this program's hook from every other agent; fills `hooks`, `hook_approvals` and
/// `warnings`. Does nothing when the input has no session-hook probe.
void apply_session_hooks(const ApplyInput& input, const std::vector<AgentTarget>& targets, ApplyOutcome& outcome);

/// Installs the per-user timer on an enrolling run unless a machine-wide one is there; sets
/// `timer` or adds a warning. Does nothing without a timer part.
void apply_user_timer(const ApplyInput& input, ApplyOutcome& outcome);

}  // namespace plumewise::core::managed
