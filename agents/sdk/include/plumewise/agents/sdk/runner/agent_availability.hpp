#pragma once

// Whether an agent can run on this machine, probed by starting its programs with "--version".

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/agents/sdk/kinds/agent_kind.hpp"

namespace plumewise::agents::sdk::runner {

/// True for "tarnex", and for a program kind one of whose programs answers "--version" with exit
/// code 0 within 1.5 s (a program that hangs is killed with its process group). Never fails.
bool is_agent_runnable(std::string_view key);

/// The first key of `keys` that is runnable; `keys` is advanced past every key tested.
std::optional<std::string> first_runnable_agent(std::span<const std::string_view>& keys);

/// The runnable keys in ascending byte order; "tarnex" is always among them.
std::vector<std::string> runnable_agent_keys();

/// The program to start for a run of `kind`: `fallback` when the user named a program for it
/// (has_explicit_program); otherwise the name its probe found under the current PATH,
/// probing now when the kind has several names, so that a kind reported runnable is started
/// through the name that answered. `fallback` when no name answers.
std::string program_to_launch(kinds::AgentKind kind, std::string_view fallback);

}  // namespace plumewise::agents::sdk::runner
