// `skill update`: the option checks in their fixed order, then the core's update of the
// project's dependencies (or the one named) with their update controls, previewed or applied.

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "commands/index/post_change_reindex.hpp"
#include "commands/skill/declarations.hpp"
#include "commands/skill/update_global.hpp"
#include "commands/skill/update_output.hpp"
#include "commands/skill/update_strategy.hpp"
#include "plumewise/cli/config/project_settings.hpp"
#include "plumewise/cli/context/cli_context.hpp"
#include "plumewise/cli/json_boundary/cli_error.hpp"
#include "plumewise/cli/output/line_printer.hpp"
#include "plumewise/core/manifest/project_location.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/model/version_requirement.hpp"
#include "plumewise/core/project_apply/project_update.hpp"

namespace plumewise::cli::skill {

namespace {

namespace fs = std::filesystem;
using core::project_apply::ClassifiedChanges;

// The comparison is exact and case-sensitive: "Patch" is refused. resolve_update_strategy relies
// on this list, since there whatever is not "latest" or "major" narrows the requirement, and
// whatever is not "patch" is then bounded as "minor".
bool known_strategy(const std::string& strategy) {
    return strategy == "latest" || strategy == "patch" || strategy == "minor" || strategy == "major";
}

// Expects options.to_version to be set, as it is dereferenced without a test; check_options calls
// this only in that case.
void check_to_version(const SkillUpdateOptions& options) {
    if (!options.skill_id) throw json_boundary::CliError::validation("--to-version requires one SKILL_ID");
    if (options.strategy_given) throw json_boundary::CliError::validation("--to-version cannot be combined with --strategy");
    std::optional<std::string> exact;
    try {
        // Parsing and exactness fail apart: text that is no requirement throws and is reported
        // with the parser's detail, while a valid requirement that names no single version, such
        // as a range, comes back empty and is refused below.
        exact = core::model::exact_version_of_requirement(core::model::parse_version_requirement(*options.to_version));
    } catch (const core::ServiceError& error) {
        throw json_boundary::CliError::validation("Invalid --to-version: " + error.detail());
    }
    if (!exact) throw json_boundary::CliError::validation("--to-version requires an exact semantic version such as 1.2.3");
}

/// The checks before anything is read.
void check_options(const SkillUpdateOptions& options) {
    // Straight to standard error, so that it is seen in JSON mode as well.
    if (options.source) output::print_remark_line(output::format_warning_line("--source is deprecated; use --repository"));
    // Throws when --source and --repository hold different values; otherwise yields whichever was
    // given, so the SKILL_ID rule below covers the deprecated spelling too.
    const std::optional<std::string> repository = check_source_repository_alias(options);
    if (options.check && options.lifecycle.dry_run) {
        throw json_boundary::CliError::validation("--check and --dry-run are mutually exclusive");
    }
    if (options.offline && options.lifecycle.reindex) {
        throw json_boundary::CliError::validation("--offline and --reindex cannot be used together");
    }
    // Tested whether or not --strategy was given, so the default value in the options has to be
    // one of the four names as well.
    if (!known_strategy(options.strategy)) {
        throw json_boundary::CliError::validation("Invalid strategy: " + options.strategy + ". Use: latest, patch, minor, major");
    }
    // One chain, so a single message is given for a missing SKILL_ID: with --to-version and
    // --repository both present, check_to_version reports it and the --repository branch is not
    // reached.
    if (options.to_version) {
        check_to_version(options);
    } else if (repository && !options.skill_id) {
        throw json_boundary::CliError::validation("--repository requires one SKILL_ID");
    } else if (options.strategy_given && !options.skill_id) {
        throw json_boundary::CliError::validation("--strategy requires one SKILL_ID");
    }
    if (options.scope.global && options.scope.skills_dir) {
        throw json_boundary::CliError::validation("--global and --skills-dir cannot be combined");
    }
    if (options.lifecycle.reindex && options.lifecycle.no_reindex) {
        throw json_boundary::CliError::validation("--reindex and --no-reindex cannot be used together");
    }
}

// The returned callback holds the options by reference, so they must outlive each use of it. The
// core hands it a skill's id, origin and version, and gets back the origin to resolve from; a
// refusal leaves it as a CliError that starts with the skill's id.
core::project_apply::UpdateOrigin update_origin(const SkillUpdateOptions& options) {
    return [&options](const std::string& id, const core::model::Origin& origin, const std::string& version) {
        // A pinned skill is no error: the notice explains why --strategy leaves it where it is,
        // and resolving goes on. JSON mode drops the notice, so that no text line is mixed with
        // the document.
        if (const std::optional<std::string> notice = strategy_pin_notice(origin, id, options);
            notice && !options.lifecycle.json) {
            output::print_line(output::format_info_line(*notice));
        }
        return resolve_update_strategy(origin, version, options, "Cannot update '" + id + "': ");
    };
}

// Counts the entries with a non-empty change list, so planned entries that stay as they are do not
// enter the "Updated" number: three entries of which one has no changes give 2.
std::size_t updated_count(const std::vector<PlannedChange>& changes) {
    return static_cast<std::size_t>(
        std::count_if(changes.begin(), changes.end(), [](const PlannedChange& c) { return !c.changes.empty(); }));
}

void preview(const SkillUpdateOptions& options, const ClassifiedChanges& classified) {
    if (options.lifecycle.json) {
        print_update_result(classified.changes, true, classified.plan.refreshed_repositories,
                            output::LifecycleIndexResult::preview_skipped());
        return;
    }
    describe_update_plan(classified.changes);
    output::print_line(output::format_info_line("No changes were applied"));
}

// Reports an applied update. Reindexing comes before any output here because the JSON document
// carries its result; in text mode its outcome is printed last, below the counts.
void print_applied(const SkillUpdateOptions& options, const ClassifiedChanges& applied,
                   core::service::PlumewiseService& service) {
    const std::vector<std::string>& refreshed = applied.plan.refreshed_repositories;
    // An offline update skips reindexing just as --no-reindex does. check_options has already
    // refused --reindex together with either of them, so reindex and skip are not both true in
    // this request.
    const output::LifecycleIndexResult indexing = index::auto_reindex_after_change(
        "update", service,
        index::ReindexRequest{.reindex = options.lifecycle.reindex,
                       .skip = options.lifecycle.no_reindex || options.offline,
                       .auto_reindex = config::auto_reindex_enabled()});
    if (options.lifecycle.json) {
        print_update_result(applied.changes, false, refreshed, indexing);
        return;
    }
    const std::size_t count = updated_count(applied.changes);
    output::print_line("");
    output::print_line(output::format_ok_line("Updated " + std::to_string(count) + " skill(s)"));
    if (count > 0) output::print_line("   Updated skills.lock");
    for (const std::string& name : refreshed) output::print_line("   Refreshed repository metadata: " + name);
    index::print_reindex_outcome(indexing);
}

// Runs the update in the project found from the current directory. --check and --dry-run have the
// same effect here: both set the preview flag, which goes to the core and later picks the report.
void update_project(const SkillUpdateOptions& options) {
    const bool previewing = options.check || options.lifecycle.dry_run;
    const bool json = options.lifecycle.json;
    core::project_apply::ProjectUpdateRequest request{
        .project = core::manifest::locate_project(config::current_directory()),
        .skill_id = options.skill_id,
        .update_origin = update_origin(options),
        .offline = options.offline,
        .preview = previewing,
        .before_apply = [json](const ClassifiedChanges& planned) {
            if (json) return;
            output::print_line("Updating skills...");
            output::print_line("");
            describe_update_plan(planned.changes);
        }};
    // Filled in by service_source when the core first asks for a service, so none is created here
    // for an update that never needs one. The pointer does not own the service, and print_applied
    // reuses it to reindex through the same instance.
    core::service::PlumewiseService* service = nullptr;
    const auto service_source = [&]() -> core::service::PlumewiseService& {
        service = options.context->service(options.scope.skills_dir, false).get();
        return *service;
    };
    const core::project_apply::ProjectUpdateResult result =
        core::project_apply::update_project_skills(request, service_source);
    // An absent plan means there was nothing to update; it is tested first because both branches
    // below dereference it.
    if (!result.plan) {
        output::print_line(output::format_info_line("No skills to update"));
    } else if (previewing) {
        preview(options, *result.plan);
    } else {
        // Dereferencing the pointer requires that the core has called service_source by the time
        // it returns an applied plan.
        print_applied(options, *result.plan, *service);
    }
}

}  // namespace

// The option checks run before the scope is chosen, so global and project updates obey the same
// rules and a refused combination stops the command before either starts.
void skill_update_command(const SkillUpdateOptions& options) {
    check_options(options);
    if (options.scope.global) {
        update_global_skills(options);
        return;
    }
    update_project(options);
}

}  // namespace plumewise::cli::skill
