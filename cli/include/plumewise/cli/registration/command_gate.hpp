#pragma once

#include <string>
#include <vector>

#include "plumewise/core/managed/managed_gate.hpp"

namespace plumewise::cli::registration {

/// True for the commands that pass the managed gate: every command of the groups skill, bundle,
/// project, analysis, index, eval, optimization and marketplace, and exactly `server serve` and
/// `mcp serve`.
bool is_gated_command(const std::vector<std::string>& path);

/// Allow: nothing. Warn: "warning: {text}" straight to standard error, never into a capture
/// buffer. Refuse: throws CliError Config with the text.
void apply_gate_outcome(const core::managed::GateOutcome& outcome);

}  // namespace plumewise::cli::registration
