// `project repin`: plans which legacy content digests can be re-pinned from the installed
// content, has the core rewrite them under the writer lease after planning again, and reports.

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

#include "commands/project/declarations.hpp"
#include "commands/project/repin.hpp"
#include "plumewise/cli/config/project_settings.hpp"
#include "plumewise/cli/config/service_configuration.hpp"
#include "plumewise/cli/json_boundary/cli_error.hpp"
#include "plumewise/cli/output/repin_result.hpp"
#include "plumewise/core/bundles/repin_scan.hpp"
#include "plumewise/core/lock/global_lock.hpp"
#include "plumewise/core/lock/repin_rewrite.hpp"
#include "plumewise/core/manifest/project_location.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/project_apply/repin_apply.hpp"

namespace plumewise::cli::project {

namespace {

namespace fs = std::filesystem;
using core::lock::RepinPlan;

/// What one scope plans from, and where its writer lease is taken.
struct RepinScope {
    // The project root, or for the global scope the folder that holds the lock file.
    fs::path state_folder;
    fs::path skills_dir;
    // A callable rather than a finished plan, because planning may happen twice: once to see if
    // there is work, and again under the lease.
    std::function<RepinPlan()> plan;
};

// The project is located from the current directory, while the skills folder follows the
// skills-dir option if one is given.
RepinScope project_scope(const ProjectRepinOptions& options) {
    const fs::path project_root = core::manifest::locate_project(config::current_directory()).root;
    const fs::path skills_dir = config::build_service_config(false, options.scope.skills_dir).storage_path;
    return {project_root, skills_dir,
            [=] { return core::bundles::verify_cached_bundle_artifacts(project_root, skills_dir); }};
}

RepinScope global_scope(const ProjectRepinOptions& options) {
    if (options.scope.skills_dir) throw json_boundary::CliError::validation("--global and --skills-dir cannot be used together");
    fs::path lock_file;
    // A failed path lookup is reported as a configuration error, keeping the core's detail text.
    try {
        lock_file = core::lock::global_lock_path();
    } catch (const core::ServiceError& error) {
        throw json_boundary::CliError::config(error.detail());
    }
    const fs::path skills_dir = config::build_service_config(true, std::nullopt).storage_path;
    // Captures by value because these locals are gone by the time the plan runs. The parent check
    // belongs to planning, so a lock path without a folder fails on the first plan, before a lease
    // is requested on an empty state folder.
    return {lock_file.parent_path(), skills_dir, [=] {
                if (!lock_file.has_parent_path()) {
                    throw core::ServiceError::config(lock_file.string() + " has no parent directory");
                }
                return core::project_apply::plan_recovered_global_repin(lock_file, skills_dir);
            }};
}

bool any_repinnable(const RepinPlan& plan) {
    return std::any_of(plan.records.begin(), plan.records.end(), [](const auto& record) { return record.repinnable(); });
}

// Suggests the command only after a check that found something it could re-pin. After a real run,
// repeating it is not suggested and the message points to the report. With 3 left in a global
// check it reads "3 legacy content digest(s) remain; run `plumewise --global project repin`".
std::string remaining_error(std::size_t remaining, const ProjectRepinOptions& options, const RepinPlan& plan) {
    const std::string count = std::to_string(remaining);
    if (options.check && any_repinnable(plan)) {
        return count + " legacy content digest(s) remain; run `plumewise " + (options.scope.global ? "--global " : "") +
               "project repin`";
    }
    return count + " legacy content digest(s) remain; see the report above";
}

}  // namespace

void run_project_repin(const ProjectRepinOptions& options, const core::project_apply::RepinSeams& seams) {
    const RepinScope scope = options.scope.global ? global_scope(options) : project_scope(options);
    RepinPlan plan = scope.plan();
    // A check, or a plan with nothing to re-pin, never asks for the lease and reports the first
    // plan as it is.
    if (!options.check && any_repinnable(plan)) {
        // The first plan was made without the lease and may be stale by now, so the planner itself
        // is passed in. The returned plan replaces the old one, and the report and remaining count
        // are based on it.
        plan = core::project_apply::repin_under_lease(scope.state_folder, scope.skills_dir, scope.plan, seams);
    }
    const output::RepinReport report{.plan = plan, .global = options.scope.global, .check = options.check};
    if (options.json) {
        output::print_repin_result(output::repin_json_result(report));
    } else {
        output::print_repin_report(report);
    }
    // Comes after the report because the throw ends the command, and the message may refer to the
    // report above. Digests that remain make the command fail even if others were re-pinned.
    if (const std::size_t remaining = output::remaining_legacy_count(plan); remaining > 0) {
        throw json_boundary::CliError::validation(remaining_error(remaining, options, plan));
    }
}

void project_repin_command(const ProjectRepinOptions& options) { run_project_repin(options, {}); }

}  // namespace plumewise::cli::project
