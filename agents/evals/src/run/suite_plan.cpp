/*
 * Sends a plan request either to validation or to the planning of a real run, and holds the small
 * steps that planning builds on: finding the project, loading its settings, looking for SKILL.md
 * and selecting runtimes.
 */
#include "plumewise/agents/evals/run/suite_plan.hpp"

#include <system_error>

#include "run/suite_plan_steps.hpp"

namespace plumewise::agents::evals::run {

namespace fs = std::filesystem;

SuitePlan plan_suite_run(const SuitePlanInput& input, const WarningSink& warn) {
    return input.purpose == SuitePlanInput::Purpose::Validate ? plan_validation(input, warn) : plan_run(input, warn);
}

core::manifest::ProjectLocation locate_eval_project(const fs::path& start) {
    return core::manifest::locate_project(
        start, "EVAL_CONFIG_MISSING: No skill-project.toml found. Run 'plumewise project init' first.");
}

settings::EvalConfig load_project_settings(const core::manifest::ProjectLocation& project) {
    return settings::load_eval_config(project.manifest.path, project.root);
}

bool has_skill_document(const fs::path& project_root) {
    std::error_code error;
    // With an error code, a path that cannot be examined counts as no SKILL.md instead of
    // throwing. A folder of that name does not count, while a link to a regular file does.
    return fs::is_regular_file(project_root / "SKILL.md", error);
}

std::optional<settings::RuntimeSelection> select_runtimes(const SuitePlanInput& input,
                                                          const std::function<bool()>& missing_allowed) {
    try {
        return settings::select_eval_runtimes(input.agents, input.all);
    } catch (const settings::RuntimeSelectionError& failure) {
        if (failure.kind() != settings::RuntimeSelectionError::Kind::UnknownId || !missing_allowed()) throw;
    }
    // Reached only after an unknown id that missing_allowed let pass; an error from this second
    // try goes straight to the caller.
    return settings::select_eval_runtimes(input.agents, input.all, {}, true);
}

}  // namespace plumewise::agents::evals::run
