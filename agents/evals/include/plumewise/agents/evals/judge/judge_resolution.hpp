#pragma once

// Turning the judge tables of a checks file into complete request settings, and validating every
// judge before any model is asked.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "plumewise/agents/evals/artifacts/artifact_records.hpp"
#include "plumewise/agents/evals/checks/checks_file.hpp"
#include "plumewise/agents/evals/judge/judge_finding.hpp"
#include "plumewise/agents/evals/judge/resolved_judge.hpp"
#include "plumewise/agents/evals/suite/eval_case.hpp"
#include "plumewise/foundation/platform/platform_dirs.hpp"

namespace plumewise::agents::evals::judge {

/// What resolution reads besides the judge table.
struct JudgeSources {
    std::optional<checks::JudgeDefaults> defaults;
    /// `_file` templates are read relative to it.
    std::filesystem::path checks_dir;
    /// `--judge-model`, which wins over the tables.
    std::optional<std::string> model_override;
    /// Where TARNEX_LLM_URL is read.
    foundation::platform::EnvironmentSnapshot environment = foundation::platform::EnvironmentSnapshot::current();
};

/// A resolved judge, or every finding (all errors) that keeps it from resolving.
using JudgeResolution = std::variant<ResolvedJudge, std::vector<JudgeFinding>>;

JudgeResolution resolve_judge_settings(const checks::JudgeDefinition& judge, const JudgeSources& sources);

using JudgesResolution = std::variant<std::vector<ResolvedJudge>, std::vector<JudgeFinding>>;

/// The judges in file order, or the findings of the first that does not resolve.
JudgesResolution resolve_judges(std::span<const checks::JudgeDefinition> judges, const JudgeSources& sources);

/// Every finding on every judge: names, case lists, resolution, templates, and a judge grading
/// the model under test.
std::vector<JudgeFinding> validate_judge_templates(std::span<const checks::JudgeDefinition> judges,
                                                   const JudgeSources& sources,
                                                   const std::vector<suite::EvalCase>& cases,
                                                   const std::optional<std::string>& model_under_test);

/// True when `judge` has no case list or its list holds `case_id` exactly.
bool judge_applies_to_case(const ResolvedJudge& judge, std::string_view case_id);

/// The results whose name does not start "judge:".
std::vector<artifacts::CheckResult> skip_judge_check_results(std::span<const artifacts::CheckResult> results);

}  // namespace plumewise::agents::evals::judge
