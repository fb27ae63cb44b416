#pragma once

// What a removal prints for its preview (--dry-run) and as its lifecycle document (--json): the
// project and global writers of `skill remove` and the writer of `bundle remove`. The text of a
// real removal is the commands' own.

#include <string>
#include <string_view>
#include <vector>

#include "plumewise/cli/output/lifecycle_result.hpp"
#include "plumewise/core/bundles/bundle_removal_summary.hpp"
#include "plumewise/core/project_apply/project_removal.hpp"

namespace plumewise::cli::output {

using RemovalPlan = core::project_apply::ProjectRemovalPlan;

/// The removal document: `scope`, `outcome`, `dry_run`, `targets` and empty `diagnostics` (no
/// `resolution`, no `indexing`), members in byte order at every level, pretty, printed as one
/// piece. Throws CliError Config "Failed to serialize removal result: ..." with nothing printed.
void print_removal_json(std::string_view scope, bool dry_run, std::vector<LifecycleTarget> targets,
                        std::string_view outcome);

/// `skill remove` in a project: the document with one target per requested id, or the preview
/// lines. `requested` are the de-duplicated ids in the order given.
void print_project_removal_result(const std::vector<std::string>& requested, const RemovalPlan& plan, bool dry_run,
                                  bool json);

/// The same for the user's global skills.
void print_global_removal_result(const std::vector<std::string>& requested, const RemovalPlan& plan, bool dry_run,
                                 bool json);

/// `bundle remove`: the document with the bundle as its one target, or the preview lines.
void print_removal_result(const core::bundles::BundleRemovalSummary& summary, bool dry_run, bool json);

/// The requested ids that none of the plan's lists names: those not installed.
std::vector<std::string> absent_ids(const std::vector<std::string>& requested, const RemovalPlan& plan);

}  // namespace plumewise::cli::output
