#pragma once

// The steps a run's pre-flight and a validation share, and the two plans built from them.

#include <filesystem>
#include <functional>
#include <optional>

#include "plumewise/agents/evals/run/suite_plan.hpp"
#include "plumewise/agents/evals/settings/runtime_selection.hpp"
#include "plumewise/core/manifest/project_location.hpp"

namespace plumewise::agents::evals::run {

/// The nearest skill-project.toml at or above `start`. Throws ServiceError Config
/// "EVAL_CONFIG_MISSING: No skill-project.toml found. ...".
core::manifest::ProjectLocation locate_eval_project(const std::filesystem::path& start);

settings::EvalConfig load_project_settings(const core::manifest::ProjectLocation& project);

/// Whether the project has the SKILL.md an isolated run deploys.
bool has_skill_document(const std::filesystem::path& project_root);

/// The runtimes `--agent` and `--all` select. A supported runtime that is not installed is an
/// unknown key unless `missing_allowed` (asked only then) says the project's fail_on_missing_agent
/// is false.
std::optional<settings::RuntimeSelection> select_runtimes(const SuitePlanInput& input,
                                                          const std::function<bool()>& missing_allowed);

SuitePlan plan_run(const SuitePlanInput& input, const WarningSink& warn);
SuitePlan plan_validation(const SuitePlanInput& input, const WarningSink& warn);

}  // namespace plumewise::agents::evals::run
