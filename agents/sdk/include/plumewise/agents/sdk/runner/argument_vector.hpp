#pragma once

// The exact command line and extra environment with which each agent program is launched.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/agents/sdk/kinds/agent_kind.hpp"
#include "plumewise/agents/sdk/runner/run_options.hpp"
#include "plumewise/foundation/process/child_process.hpp"

namespace plumewise::agents::sdk::runner {

struct AgentCommand {
    std::vector<std::string> argv;  // program name first
    foundation::process::Environment extra_environment;  // added to the inherited environment
};

/// The command for a run of `kind` with `options`. Throws RunnerError: CannotHonor for a
/// setting the agent has no mechanism for, NotRunnable for the built-in agent, which runs in
/// process. Pure: nothing is started or read.
AgentCommand build_argv(kinds::AgentKind kind, const AgentRunOptions& options);

/// Appends `flag` and the untrimmed value when the value is present and not blank.
void push_flag_value_if_set(std::string_view flag, std::vector<std::string>& argv, const std::optional<std::string>& value);

/// Appends `flag` and the value when the value is present.
void push_flag_value(std::string_view flag, std::vector<std::string>& argv, const std::optional<std::string>& value);

/// Appends `flag` when `condition` holds.
void push_flag_if(std::string_view flag, std::vector<std::string>& argv, bool condition);

}  // namespace plumewise::agents::sdk::runner
