#pragma once

// The planned change of one bundle, as `bundle add` previews it, and the lifecycle document that
// reports it.

#include <optional>

#include "plumewise/cli/output/lifecycle_result.hpp"
#include "plumewise/core/project_apply/bundle_add.hpp"

namespace plumewise::cli::output {

using BundleChangePlan = core::project_apply::BundleAddPlan;

/// Prints the `bundle add` document for `plan`: one target, `indexing` null when none is given
/// (a dry run). Throws CliError Config "Failed to serialize bundle add result: ..." with nothing
/// printed.
void print_bundle_add_result(const BundleChangePlan& plan, bool dry_run,
                             const std::optional<LifecycleIndexResult>& indexing);

}  // namespace plumewise::cli::output
