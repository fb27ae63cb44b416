// `skill remove`: the option checks in their fixed order, the refusal of unattended removal, and
// the project flow; the global flow is in skill_remove_global.cpp.

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "commands/common/removal_confirmation.hpp"
#include "commands/index/post_change_reindex.hpp"
#include "commands/skill/declarations.hpp"
#include "commands/skill/remove.hpp"
#include "plumewise/cli/config/project_settings.hpp"
#include "plumewise/cli/context/cli_context.hpp"
#include "plumewise/cli/json_boundary/cli_error.hpp"
#include "plumewise/cli/output/line_printer.hpp"
#include "plumewise/cli/output/removal_result.hpp"
#include "plumewise/core/index/vector_index_service.hpp"
#include "plumewise/core/logging/logging.hpp"
#include "plumewise/core/manifest/project_location.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/model/skill_id.hpp"
#include "plumewise/core/project_apply/project_removal.hpp"

namespace plumewise::cli::skill {

namespace {

namespace fs = std::filesystem;
using core::project_apply::ProjectRemovalPlan;

// Both warnings of forget_removed are logged under this target.
constexpr std::string_view kLogTarget = "plumewise::commands::remove";

/// Each id once, at its first place.
std::vector<std::string> unique_in_order(const std::vector<std::string>& ids) {
    // The linear lookup keeps the order of the command line, which a sorted set would lose: b, a,
    // b becomes b, a. Later messages and results therefore name an id once.
    std::vector<std::string> unique;
    for (const std::string& id : ids) {
        if (std::find(unique.begin(), unique.end(), id) == unique.end()) unique.push_back(id);
    }
    return unique;
}

// Called for the exception alone; the parsed id is dropped. The first malformed id ends the
// command before a plan is made, so a mixed list of good and bad ids removes nothing.
void check_ids(const std::vector<std::string>& ids) {
    for (const std::string& id : ids) {
        try {
            core::model::validate_skill_id(id);
        } catch (const core::ServiceError& error) {
            throw json_boundary::CliError::validation("Invalid skill ID format: " + error.detail());
        }
    }
}

/// Nothing is deleted without a person saying so, unless --force says it for them.
void refuse_unattended(const SkillRemoveOptions& options, const output::Console& console) {
    // A dry run deletes nothing and --force is the consent itself, so neither needs a terminal.
    if (options.lifecycle.dry_run || options.force) return;
    // A question can be asked only when the output is meant for a person and the input is a
    // terminal. With --json the command is refused even at a terminal, unless --force or --dry-run
    // is given.
    if (!options.lifecycle.json && !output::is_machine_output() && console.input_is_terminal()) return;
    throw json_boundary::CliError::validation("Non-interactive removal requires --force; use --dry-run to preview changes");
}

/// The project root around the current directory.
fs::path project_root() {
    std::error_code error;
    // The error code must be tested before cwd is used, because a failure is reported through it.
    const fs::path cwd = config::current_directory(error);
    if (error) throw json_boundary::CliError::config("Failed to determine current directory: " + error.message());
    return core::manifest::locate_project(cwd, "skill-project.toml not found in this directory or any parent").root;
}

/// The running process must not go on showing skills whose folders are gone.
void forget_removed(const std::vector<std::string>& deleted, const core::service::PlumewiseService& service) {
    // The folders are already deleted at this point, so the failures caught here are logged
    // instead of ending the command, and the loop goes on with the next id. The registry and the
    // vector index are handled separately: trouble with one does not keep the other from being
    // updated.
    for (const std::string& text : deleted) {
        std::optional<core::model::SkillId> id;
        try {
            // An id that does not validate leaves the optional empty. That skips the registry,
            // which needs a SkillId, but the index below is still tried with the plain text.
            id = core::model::validate_skill_id(text);
        } catch (const core::ServiceError&) {
        }
        if (id) {
            try {
                service.skill_manager()->remove_skill(*id);
            } catch (const core::ServiceError& error) {
                // A skill the registry does not know is already in the wanted state, so this kind
                // of error passes without a warning.
                if (error.kind() != core::ServiceError::Kind::SkillNotFound) {
                    core::logging::warn(kLogTarget,
                                        "removed '{}' from managed state, but the in-memory registry could not be "
                                        "refreshed: Failed to remove skill {}: {}",
                                        text, text, error.what());
                }
            }
        }
        // The service may have no vector index; then there is nothing to drop.
        if (const auto& index = service.vector_index()) {
            try {
                index->remove(text);
            } catch (const std::exception& error) {
                core::logging::warn(kLogTarget, "Failed to remove skill {} from vector index: {}", text, error.what());
            }
        }
    }
}

void print_removed(const ProjectRemovalPlan& report, const std::vector<std::string>& ids) {
    for (const std::string& id : report.manifest_removals) {
        // An id can stand in both lists: its requirement is gone from the manifest while its files
        // stay for another owner. The wording depends on that.
        const bool retained = std::find(report.retained.begin(), report.retained.end(), id) != report.retained.end();
        output::print_line(retained ? "Removed direct requirement: " + id + " (files retained by another owner)"
                            : "Removed skill: " + id);
    }
    for (const std::string& id : output::absent_ids(ids, report)) output::print_line("Skill '" + id + "' was already absent; no changes made");
    // Either list is enough for this line; when both are empty, nothing was written and it is left
    // out.
    if (!report.manifest_removals.empty() || !report.lock_removals.empty()) {
        output::print_line(output::format_ok_line("Updated skill-project.toml and skills.lock"));
    }
}

// Plans first, then asks, then removes. The dry run and the case with nothing to remove both
// return before the question, so neither reaches the removal or the reindex.
void remove_from_project(const SkillRemoveOptions& options, core::service::PlumewiseService& service,
                         const std::vector<std::string>& ids, output::Console& console) {
    const fs::path root = project_root();
    const fs::path skills_dir = service.config().storage_path;
    const bool json = options.lifecycle.json;
    const ProjectRemovalPlan plan = core::project_apply::plan_project_skill_removal(root, skills_dir, ids);
    if (options.lifecycle.dry_run) {
        output::print_project_removal_result(ids, plan, true, json);
        return;
    }
    // Worked out from the plan, before the question, so that a person is not asked about skills
    // that are not there.
    const std::vector<std::string> removable = removable_ids(ids, plan);
    if (removable.empty()) {
        if (json) {
            // JSON callers get a result document even when nothing changed; the false marks it as
            // a real run, not a preview.
            output::print_project_removal_result(ids, plan, false, true);
        } else {
            for (const std::string& id : ids) output::print_line("Skill '" + id + "' was already absent; no changes made");
        }
        return;
    }
    // No result is looked at here, so a refusal has to leave this function by itself: the next
    // statement deletes.
    common::confirm_removal(removable, options.force, console);
    // Takes the full id list, not just the removable ones, and its report replaces the plan from
    // here on, as it tells what was done.
    const ProjectRemovalPlan report = core::project_apply::remove_project_skills(root, skills_dir, ids);
    // Goes by the folders removed, not the manifest entries, since a retained skill still has its
    // files and must stay known.
    forget_removed(report.folder_removals, service);
    if (!json) print_removed(report, ids);
    // The text report comes before the reindex and the JSON result after it; keep this order when
    // adding output.
    reindex_after_removal(options, service);
    if (json) output::print_project_removal_result(ids, report, false, true);
}

}  // namespace

std::vector<std::string> removable_ids(const std::vector<std::string>& ids, const ProjectRemovalPlan& plan) {
    // The complement of the absent ids: for a, b, c with b absent the result is a, c. Both flows
    // use it to decide whether there is anything to confirm.
    const std::vector<std::string> absent = output::absent_ids(ids, plan);
    std::vector<std::string> removable;
    for (const std::string& id : ids) {
        if (std::find(absent.begin(), absent.end(), id) == absent.end()) removable.push_back(id);
    }
    return removable;
}

void reindex_after_removal(const SkillRemoveOptions& options, const core::service::PlumewiseService& service) {
    // The two flags and the configured default are passed on together; which of them wins is
    // decided in the callee. The flags cannot both be set, as skill_remove_command refuses that
    // earlier.
    index::auto_reindex_with_notice("remove", service,
                             index::ReindexRequest{.reindex = options.lifecycle.reindex,
                                            .skip = options.lifecycle.no_reindex,
                                            .auto_reindex = config::auto_reindex_enabled()});
}

void skill_remove_command(const SkillRemoveOptions& options) {
    // Has to precede the service, which is opened from these same two options.
    if (options.scope.global && options.scope.skills_dir) {
        throw json_boundary::CliError::validation("--global and --skills-dir cannot be combined");
    }
    const std::shared_ptr<core::service::PlumewiseService> service =
        options.context->service(options.scope.skills_dir, options.scope.global);
    // Checked once the service is open, so a failure to open it is reported ahead of this
    // conflict.
    if (options.lifecycle.reindex && options.lifecycle.no_reindex) {
        throw json_boundary::CliError::validation("--reindex and --no-reindex cannot be used together");
    }
    if (options.skill_ids.empty()) throw json_boundary::CliError::validation("No skill IDs provided");
    // Duplicates go first, so the format check and both flows work on the same clean list.
    const std::vector<std::string> ids = unique_in_order(options.skill_ids);
    check_ids(ids);
    output::Console& console = output::standard_console();
    // The last gate before either flow, and it comes before any plan: an unattended call without
    // --force is refused even when the skills are absent.
    refuse_unattended(options, console);
    if (options.scope.global) {
        remove_from_global(options, *service, ids, console);
    } else {
        remove_from_project(options, *service, ids, console);
    }
}

}  // namespace plumewise::cli::skill
