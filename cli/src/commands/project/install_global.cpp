/*
 * Restores the skills recorded in the global lock: options are checked, the lock and the skills
 * folder are located and loaded, the roots are selected, and a plan is made which a real run hands
 * to the core's apply. The result is printed from a copy of the plan's targets, so a dry run
 * reports the same list as a real one and differs only in its wording or its dry-run flag. An
 * empty selection ends early, before the service is requested. The lower bound of the depth is
 * checked with the other options, the upper bound when the request is built.
 */
#include "commands/project/install_global.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "commands/common/global_scope.hpp"
#include "plumewise/cli/config/service_configuration.hpp"
#include "plumewise/cli/context/cli_context.hpp"
#include "plumewise/cli/output/install_result.hpp"
#include "plumewise/cli/output/line_printer.hpp"

namespace plumewise::cli::project {

namespace {

namespace fs = std::filesystem;
using core::project_apply::GlobalInstallTarget;

constexpr std::string_view kNothingSelected = "No global skills matched the selected groups";

// Runs before a path is resolved or the lock is loaded, so contradictory options fail first. It
// throws at the first conflict, so a command line with several reports just one.
void check_global_options(const ProjectInstallOptions& options) {
    if (options.lifecycle.reindex && options.lifecycle.no_reindex) {
        throw json_boundary::CliError::validation("--reindex and --no-reindex cannot be used together");
    }
    if (options.offline && options.lifecycle.reindex) {
        throw json_boundary::CliError::validation("--offline and --reindex cannot be used together");
    }
    if (options.only && options.without) throw json_boundary::CliError::validation("--only and --without cannot be used together");
    // Signed as given: a negative depth is refused here rather than narrowed to a huge one.
    if (options.depth && *options.depth < 1) throw json_boundary::CliError::invalid_depth("Depth must be at least 1");
}

// Relies on check_global_options having refused values below 1, because only the upper end is
// tested here: -1 would pass the comparison and be cast to 4294967295. The largest accepted depth
// is 4294967295; without the test 4294967296 would narrow to 0.
std::optional<std::uint32_t> checked_global_depth(const std::optional<std::int64_t>& depth) {
    if (!depth) return std::nullopt;
    if (*depth > std::numeric_limits<std::uint32_t>::max()) {
        throw json_boundary::CliError::invalid_depth("Depth must be at most 4294967295");
    }
    return static_cast<std::uint32_t>(*depth);
}

// The changed flag decides the outcome and which of the two lists gets its single line, so exactly
// one of changes and retained is filled.
output::InstallJsonTarget json_target(const GlobalInstallTarget& target) {
    return {.id = target.id,
            .outcome = target.changed ? "changed" : "unchanged",
            .current_revision = target.current_revision,
            .target_revision = target.target_revision,
            .changes = target.changed ? std::vector<std::string>{"restore verified content from global lock"}
                                      : std::vector<std::string>{},
            .retained = target.changed ? std::vector<std::string>{}
                                       : std::vector<std::string>{"verified content already installed"}};
}

// The text form gives only a count, while the JSON record lists unchanged targets too. With two of
// three targets changed, the text says "2 global skill(s) restored" and the record holds three
// targets.
void print_result(const ProjectInstallOptions& options, const std::vector<GlobalInstallTarget>& targets) {
    std::size_t changed = 0;
    for (const GlobalInstallTarget& target : targets) changed += target.changed ? 1 : 0;
    const bool dry_run = options.lifecycle.dry_run;
    if (options.lifecycle.json) {
        output::InstallJsonResult result{.scope = "global", .outcome = changed > 0 ? "changed" : "unchanged", .dry_run = dry_run};
        for (const GlobalInstallTarget& target : targets) result.targets.push_back(json_target(target));
        output::print_install_result(result);
    } else if (changed > 0) {
        output::print_line(std::to_string(changed) + " global skill(s) " + (dry_run ? "would be restored" : "restored") +
                           " from global-skills.lock");
    } else {
        output::print_line("Global lock is already satisfied; no changes");
    }
}

// Matching nothing is a normal result, not an error. A JSON reader still gets a full record, with
// the message moved to its diagnostics and no targets.
void print_nothing_selected(const ProjectInstallOptions& options) {
    if (options.lifecycle.json) {
        output::print_install_result({.scope = "global",
                                      .outcome = "unchanged",
                                      .dry_run = options.lifecycle.dry_run,
                                      .targets = {},
                                      .diagnostics = {std::string(kNothingSelected)}});
    } else {
        output::print_line(std::string(kNothingSelected));
    }
}

}  // namespace

void install_global(const ProjectInstallOptions& options, const core::project_apply::GlobalInstallSeams& seams) {
    check_global_options(options);
    const fs::path lock_path = common::resolve_global_lock_path();
    const fs::path skills_dir = config::resolve_scope_skills_directory(true);
    core::project_apply::GlobalInstallScope scope =
        core::project_apply::load_global_install_scope(lock_path, skills_dir);
    std::vector<std::string> roots =
        core::project_apply::select_global_roots(scope.lock, options.only, options.without);
    if (roots.empty()) return print_nothing_selected(options);

    // The context pointer is dereferenced unchecked, so callers must set it in the options.
    core::service::PlumewiseService& service = *options.context->service(std::nullopt, true);
    const core::project_apply::GlobalInstallRequest request{.roots = std::move(roots),
                                                            .depth = checked_global_depth(options.depth),
                                                            .offline = options.offline,
                                                            .dry_run = options.lifecycle.dry_run};
    // The scope is given up here, which is why the selection above has to read its lock first.
    core::project_apply::GlobalInstallPlan plan =
        core::project_apply::plan_global_install(std::move(scope), request, service);
    // Copied because the apply below takes the plan by move, and the targets are still needed for
    // printing. If the apply throws, no result is printed.
    const std::vector<GlobalInstallTarget> targets = plan.targets;
    if (!options.lifecycle.dry_run) {
        core::project_apply::apply_global_install(std::move(plan), service, seams);
    }
    print_result(options, targets);
}

}  // namespace plumewise::cli::project
