#pragma once

// The end of `project install`: the targets the plan reports, the dry run, and the apply under
// the writer lease with a journal of every file and folder it may touch, then the text or JSON
// result.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "commands/project/install_bundles.hpp"
#include "commands/project/install_plan.hpp"
#include "commands/project/options.hpp"
#include "plumewise/cli/output/install_result.hpp"
#include "plumewise/core/project_apply/apply_seams.hpp"
#include "plumewise/core/service/plumewise_service.hpp"

namespace plumewise::cli::project {

/// Where a test steps into a project install.
struct InstallSeams {
    std::function<void()> between_plan_and_lease;
    /// Under the lease, with the journal taken, where the bundles are put back.
    std::function<void()> after_bundle_restore;
    core::project_apply::ApplySeams apply;
};

/// One target per planned skill, by id: "unchanged" when the service has it installed at the
/// resolved version and its folder matches the resolved checksum. Throws CliError Service.
std::vector<InstallJsonTarget> install_targets(const InstallPlan& plan, const core::service::PlumewiseService& service);

struct InstallRun {
    const ProjectInstallOptions& options;
    std::filesystem::path project_root;
    std::filesystem::path skills_dir;
    std::vector<BundleMemberRecord> bundle_members;
    std::vector<InstallJsonTarget> targets;
};

/// Checks the plan without writing and prints the preview.
void print_install_dry_run(const InstallRun& run, const InstallPlan& plan);

/// Applies the plan under the lease, reindexes and prints the result. Throws CliError; a failure
/// leaves every journalled path as it was, or, when that restore fails too, the lease's recovery
/// markers and the journal's backups for a person to inspect.
void apply_project_install(const InstallRun& run, InstallPlan plan, core::service::PlumewiseService& service,
                           const InstallSeams& seams);

}  // namespace plumewise::cli::project
