// `skill remove --global`: the preview, the confirmation and the text of a removal from the
// user's global skills; the leased apply is the core's remove_global_skills.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/common/removal_confirmation.hpp"
#include "commands/skill/remove.hpp"
#include "plumewise/cli/json_boundary/cli_error.hpp"
#include "plumewise/cli/output/line_printer.hpp"
#include "plumewise/cli/output/removal_result.hpp"
#include "plumewise/core/lock/global_lock.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/project_apply/global_removal.hpp"

namespace plumewise::cli::skill {

namespace {

namespace fs = std::filesystem;
using core::project_apply::ProjectRemovalPlan;

// Gives a failed lookup the config kind of CliError. It runs before the plan, so a dry run also
// needs a lock path that resolves.
fs::path resolved_lock_path() {
    try {
        return core::lock::global_lock_path();
    } catch (const core::ServiceError& error) {
        throw json_boundary::CliError::config("Failed to resolve global lock: " + error.detail());
    }
}

void print_global_removed(const ProjectRemovalPlan& applied, const std::vector<std::string>& ids) {
    for (const std::string& id : applied.manifest_removals) {
        // An id in both lists lost its global requirement but is still needed by another root, so
        // it must not be reported as a removed skill.
        const bool retained = std::find(applied.retained.begin(), applied.retained.end(), id) != applied.retained.end();
        output::print_line(retained ? "Removed global requirement: " + id + " (retained by another root)"
                            : "Removed global skill: " + id);
    }
    for (const std::string& id : output::absent_ids(ids, applied)) {
        output::print_line("Global skill '" + id + "' was already absent; no changes made");
    }
    // Depends on the lock alone, unlike the project text, which also counts manifest changes.
    if (!applied.lock_removals.empty()) output::print_line(output::format_ok_line("Updated global-skills.lock"));
}

}  // namespace

void remove_from_global(const SkillRemoveOptions& options, core::service::PlumewiseService& service,
                          const std::vector<std::string>& ids, output::Console& console) {
    const fs::path lock_path = resolved_lock_path();
    const fs::path skills_dir = service.config().storage_path;
    const bool json = options.lifecycle.json;
    // Captures by reference and computes a new plan at each call. A dry run calls it once; a
    // confirmed removal calls it twice, before and after the question.
    const auto plan = [&] { return core::project_apply::plan_global_removal(lock_path, skills_dir, ids); };
    if (options.lifecycle.dry_run) {
        output::print_global_removal_result(ids, plan(), true, json);
        return;
    }
    // Serves the question and the reply for absent skills; the removal itself works from the later
    // plan.
    const ProjectRemovalPlan preview = plan();
    const std::vector<std::string> removable = removable_ids(ids, preview);
    // Ends without a question or a reindex, but JSON output still gets its result document.
    if (removable.empty()) {
        if (json) {
            output::print_global_removal_result(ids, preview, false, true);
        } else {
            for (const std::string& id : ids) output::print_line("Global skill '" + id + "' was already absent; no changes made");
        }
        return;
    }
    // Names just the skills found by the preview. A refusal must leave the function from inside
    // this call, because nothing is tested afterwards.
    common::confirm_removal(removable, options.force, console);
    // Planned again after the answer, which may have come long after the preview.
    const ProjectRemovalPlan confirmed = plan();
    // The skill manager is handed to the core together with the confirmed plan, so this flow has
    // no registry step of its own like forget_removed.
    const ProjectRemovalPlan applied =
        core::project_apply::remove_global_skills(lock_path, skills_dir, ids, confirmed, *service.skill_manager());
    if (!json) print_global_removed(applied, ids);
    reindex_after_removal(options, service);
    // Printed after the reindex, whereas the text report above comes before it.
    if (json) output::print_global_removal_result(ids, applied, false, true);
}

}  // namespace plumewise::cli::skill
