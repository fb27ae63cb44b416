#pragma once

// `managed apply --hook <id>`: what an agent's session-start hook runs. It must stay fast (an
// agent gives it seconds): it reads the status only and starts the apply in the background.

#include <optional>
#include <string>
#include <string_view>

#include "commands/managed/managed_environment.hpp"
#include "plumewise/core/managed/managed_status.hpp"

namespace plumewise::cli::managed {

/// The one notice the hook prints for the agent, shaped for it; none when the user needn't act
/// or the agent has no session-hook row.
std::optional<std::string> hook_notice(const core::managed::ManagedStatus& status, std::string_view agent_key);

/// The hook mode with an environment already collected: starts the background apply for an
/// enrolled user (or a source from the system file) and gives the notice to print. Never fails.
std::optional<std::string> run_hook(const ManagedEnvironment& environment, std::string_view hook_id);

/// The whole hook mode: every failure swallowed, at most one line printed.
void managed_hook_command(std::string_view hook_id);

}  // namespace plumewise::cli::managed
