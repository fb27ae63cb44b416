#pragma once

// The planned change of one bundle, as `bundle add` previews it, and the lifecycle document that
// reports it.

#include <optional>
#include <string>
#include <vector>

#include "plumewise/cli/output/lifecycle_result.hpp"

namespace plumewise::cli::output {

struct BundleChangePlan {
    std::string id;
    std::string target_revision;                  ///< the archive's version
    std::vector<std::string> changes;             ///< one entry per action, ascending
    std::vector<std::string> retained;            ///< member ids the change leaves as they are
    std::optional<std::string> current_revision;  ///< the installed version, none when not installed
};

/// Prints the `bundle add` document for `plan`: one target, `indexing` null when none is given
/// (a dry run). Throws CliError Config "Failed to serialize bundle add result: ..." with nothing
/// printed.
void print_bundle_add_result(const BundleChangePlan& plan, bool dry_run,
                             const std::optional<LifecycleIndexResult>& indexing);

}  // namespace plumewise::cli::output
