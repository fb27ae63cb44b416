#pragma once

// What `skill update` tells: one line per planned change with its label, the diagnostics on
// standard error, or the lifecycle document.

#include <string>
#include <vector>

#include "plumewise/cli/output/lifecycle_result.hpp"
#include "plumewise/core/project_apply/change_plan.hpp"

namespace plumewise::cli::skill {

using core::project_apply::PlannedChange;

/// "install", "provenance change", "content change", "unchanged", "upgrade" or "downgrade":
/// versions are compared by semantic precedence where they parse.
std::string update_label(const PlannedChange& change);

/// "  • {id}: {current or "not installed"} -> {target} ({label})" per change, then every
/// diagnostic once, sorted, as a warning on standard error.
void describe_update_plan(const std::vector<PlannedChange>& changes);

/// The project lifecycle document of an update. Throws CliError Config "Failed to serialize
/// update result: {error}".
void print_update_result(const std::vector<PlannedChange>& changes, bool dry_run,
                         const std::vector<std::string>& refreshed_repositories, const output::LifecycleIndexResult& indexing);

}  // namespace plumewise::cli::skill
