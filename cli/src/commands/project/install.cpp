// `project install`: the option checks, the project, then the core's install of its bundles and
// selected dependencies, previewed or applied and reindexed, as text or one JSON record.

#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "commands/index/post_change_reindex.hpp"
#include "commands/project/declarations.hpp"
#include "commands/project/install.hpp"
#include "commands/project/install_global.hpp"
#include "commands/project/install_output.hpp"
#include "plumewise/cli/config/project_settings.hpp"
#include "plumewise/cli/config/service_configuration.hpp"
#include "plumewise/cli/context/cli_context.hpp"
#include "plumewise/cli/json_boundary/cli_error.hpp"
#include "plumewise/cli/output/install_result.hpp"
#include "plumewise/cli/output/line_printer.hpp"
#include "plumewise/cli/run_end/command_error.hpp"
#include "plumewise/cli/run_end/finish_run.hpp"
#include "plumewise/core/lock/existing_lock.hpp"
#include "plumewise/core/manifest/project_location.hpp"

namespace plumewise::cli::project {

namespace {

namespace fs = std::filesystem;

// The largest value of std::uint32_t, the type to which `checked_depth` narrows.
constexpr std::int64_t kMaxDepth = 4294967295;

// Refuses contradictory options before anything is printed or looked up.
void check_options(const ProjectInstallOptions& options) {
    if (options.lifecycle.reindex && options.lifecycle.no_reindex) {
        throw json_boundary::CliError::validation("--reindex and --no-reindex cannot be used together");
    }
    // `--offline` alone skips indexing without complaint, as the reindex request below shows; only
    // an explicit wish for both is an error.
    if (options.lifecycle.reindex && options.offline) {
        throw json_boundary::CliError::validation("--offline and --reindex cannot be used together");
    }
    if (options.only && options.without) throw json_boundary::CliError::validation("--only and --without cannot be used together");
}

/// The depth arrives signed: below 1 is refused like 0, so that -1 never narrows to a huge depth.
std::optional<std::uint32_t> checked_depth(const std::optional<std::int64_t>& depth) {
    if (!depth) return std::nullopt;
    // The upper bound matters as well: 4294967296 would narrow to 0. An absent depth has already
    // returned as "no limit given", which is distinct from every number.
    if (*depth < 1 || *depth > kMaxDepth) {
        throw json_boundary::CliError::invalid_depth("Depth must be between 1 and 4294967295. Use --depth 1 for roots only.");
    }
    return static_cast<std::uint32_t>(*depth);
}

// Checks the options, locates the project from the current directory and lets the core plan and
// apply the install. The result then goes one of two ways: without an applied part it is printed
// as a dry run, otherwise indexing follows and the final report includes its outcome.
void install_project(const ProjectInstallOptions& options, const core::project_apply::InstallSeams& seams) {
    check_options(options);
    const bool json = options.lifecycle.json;
    if (!json) {
        output::print_line("Installing skills...");
        output::print_line("");
    }
    const std::optional<std::uint32_t> depth = checked_depth(options.depth);
    core::manifest::ProjectLocation project = core::manifest::locate_project(config::current_directory());
    // Has to come before `project` is moved into the request, since it reads the lock path from
    // it.
    if (options.lock && !core::lock::lock_file_exists(project.lock_path)) {
        throw json_boundary::CliError::config("skills.lock not found. Run 'plumewise project install' first to create it.");
    }
    fs::path skills_dir = options.scope.skills_dir ? *options.scope.skills_dir : config::resolve_scope_skills_directory(false);
    const core::project_apply::ProjectInstallRequest request{
        .project = std::move(project),
        .bundle_skills_dir = std::move(skills_dir),
        .only = options.only,
        .without = options.without,
        .depth = depth,
        .offline = options.offline,
        .exactly_locked = options.lock,
        .dry_run = options.lifecycle.dry_run,
        .planning_failed = [json] {
            if (!json) output::print_line("skills.lock was not modified");
        }};
    // Stays null until the core calls `service_source`. The raw pointer outlives the handle it is
    // taken from, so the context must keep the service alive until indexing is done.
    core::service::PlumewiseService* service = nullptr;
    const auto service_source = [&]() -> core::service::PlumewiseService& {
        service = options.context->service(options.scope.skills_dir, false).get();
        return *service;
    };
    const core::project_apply::ProjectInstallResult result =
        core::project_apply::install_project_skills(request, service_source, seams);
    // Returns before `service` is dereferenced; an applied result, in contrast, relies on the core
    // having asked for the service.
    if (!result.applied) {
        print_install_dry_run(options, result);
        return;
    }
    // Printed ahead of indexing so that the notes are visible while it runs. JSON output holds
    // everything back for the single record at the end.
    if (!json) print_applied_notes(*result.applied);
    const output::LifecycleIndexResult indexing =
        index::auto_reindex_after_change("install", *service,
                                         index::ReindexRequest{.reindex = options.lifecycle.reindex,
                                                               .skip = options.lifecycle.no_reindex || options.offline,
                                                               .auto_reindex = config::auto_reindex_enabled()});
    print_applied_install(options, result, indexing);
}

}  // namespace

// Chooses between the global and the project install and gives both the same failure handling.
void run_project_install(const ProjectInstallOptions& options, const core::project_apply::InstallSeams& seams) {
    try {
        if (options.scope.global) {
            if (options.scope.skills_dir) {
                throw json_boundary::CliError::validation("--global and --skills-dir cannot be used together");
            }
            install_global(options);
        } else {
            install_project(options, seams);
        }
    } catch (...) {
        // The document names the failure as the run's end will.
        const std::exception_ptr failure = run_end::as_command_error(std::current_exception());
        // Covers the refusals of `check_options` too, so a JSON caller gets a record even when the
        // arguments contradict each other.
        if (options.lifecycle.json) {
            output::print_install_result(output::InstallJsonResult::blocked(options.scope.global, options.lifecycle.dry_run,
                                                                            run_end::error_text(failure)));
        }
        // Throws the converted failure, the one whose text went into the record, so that both tell
        // the same story.
        std::rethrow_exception(failure);
    }
}

// The empty seams leave the test hooks unset.
void project_install_command(const ProjectInstallOptions& options) { run_project_install(options, {}); }

}  // namespace plumewise::cli::project
