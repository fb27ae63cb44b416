/*
 * Builds the plan for a suite without running a trial: settings, cases and checks are loaded
 * first, then runtimes are selected, trigger expectations and judges are checked, and the chosen
 * runtimes are probed. The results gather in one SuitePlan, whose request part is filled early
 * because the later steps read the config and cases from it. Problems that block a run leave as
 * exceptions, while tolerable ones end up as judge warnings in the plan or go to the warning sink.
 */
#include <filesystem>
#include <system_error>

#include "plumewise/agents/evals/checks/load_checks.hpp"
#include "plumewise/agents/evals/judge/judge_resolution.hpp"
#include "plumewise/agents/evals/judge/judge_run.hpp"
#include "plumewise/agents/evals/suite/cases_csv.hpp"
#include "plumewise/agents/sdk/runner/agent_availability.hpp"
#include "plumewise/foundation/text/join.hpp"
#include "run/suite_plan_steps.hpp"

namespace plumewise::agents::evals::run {

namespace {

namespace fs = std::filesystem;
using judge::JudgeFinding;
using settings::EvalConfigError;

/// The checks file as a whole when it is set and exists; none otherwise.
std::optional<checks::ChecksFile> existing_checks_file(const settings::EvalConfig& config) {
    // The error code overload makes a path that cannot be queried count as absent instead of
    // throwing.
    std::error_code error;
    if (!config.checks_path || !fs::exists(*config.checks_path, error)) return std::nullopt;
    return checks::load_checks_file(*config.checks_path);
}

// A warning as the report lists it, without the severity word its line adds.
std::string warning_text(const JudgeFinding& finding) {
    return finding.judge ? "judge '" + *finding.judge + "': " + finding.message : finding.message;
}

// A run without --judge needs no key or endpoint, so their lack is only a warning here: the text
// `eval run --judge` would refuse with.
void warn_of_unready_judges(const checks::ChecksFile& file, const judge::JudgeSources& sources, SuitePlan& plan) {
    const judge::JudgesResolution resolution = judge::resolve_judges(file.judge, sources);
    const auto* judges = std::get_if<std::vector<judge::ResolvedJudge>>(&resolution);
    // When resolution yields no list of judges there is nothing to test for readiness, so no
    // warning is added.
    if (judges == nullptr) return;
    for (const judge::ResolvedJudge& each : *judges) {
        if (const auto unready = judge::judge_unready(each, sources.environment)) plan.judge_warnings.push_back(unready->what());
    }
}

// Needs config.checks_path to be set, since it is dereferenced here; the caller ensures this by
// calling only after a checks file was loaded. The cases must already be in plan.request, because
// the templates are validated against them.
void check_judges(const checks::ChecksFile& file, const SuitePlanInput& input, SuitePlan& plan) {
    const settings::EvalConfig& config = plan.request.config;
    for (const auto& each : file.judge) plan.judges.push_back(each.name);
    const fs::path& checks_path = *config.checks_path;
    // A bare file name such as "checks.yaml" has no parent path, so the project root stands in as
    // the checks folder.
    const judge::JudgeSources sources{
        .defaults = file.judge_defaults,
        .checks_dir = checks_path.has_parent_path() ? checks_path.parent_path() : config.project_root,
        .model_override = std::nullopt};
    // Errors are collected rather than thrown one by one, so a single exception lists every broken
    // judge declaration.
    std::vector<std::string> errors;
    for (const JudgeFinding& finding : judge::validate_judge_templates(file.judge, sources, plan.request.cases, input.model)) {
        if (finding.severity == JudgeFinding::Severity::Error) {
            errors.push_back(judge::fmt_finding(finding));
        } else {
            plan.judge_warnings.push_back(warning_text(finding));
        }
    }
    // Readiness is looked at only once the templates hold no errors; otherwise the throw below
    // ends the plan.
    if (errors.empty()) return warn_of_unready_judges(file, sources, plan);
    const std::string count = errors.size() == 1 ? "1 problem" : std::to_string(errors.size()) + " problems";
    throw EvalConfigError(EvalConfigError::Kind::JudgeInvalid, "EVAL_JUDGE_INVALID: " + count + " declared in '" +
                                                                   checks_path.string() + "':\n" +
                                                                   foundation::text::join(errors, "\n"));
}

// Keeps the order of the given runtimes. With fail_on_missing_agent set, the first unavailable one
// throws and the rest are not probed; without it, each missing one is warned about and recorded as
// unavailable.
std::vector<RuntimeAvailability> probe_runtimes(const std::vector<std::string>& runtimes,
                                                const settings::EvalConfig& config, const WarningSink& warn) {
    std::vector<RuntimeAvailability> probed;
    for (const std::string& runtime : runtimes) {
        const bool available = sdk::runner::is_agent_runnable(runtime);
        if (!available && config.fail_on_missing_agent) {
            throw settings::RuntimeSelectionError(
                settings::RuntimeSelectionError::Kind::Unavailable,
                "EVAL_AGENT_UNAVAILABLE: Agent '" + runtime +
                    "' is not available. Install it or use --agent with an available agent.");
        }
        if (!available) {
            warn("warning: agent '" + runtime + "' is not available (fail_on_missing_agent=false, continuing)");
        }
        probed.push_back({runtime, available});
    }
    return probed;
}

}  // namespace

SuitePlan plan_validation(const SuitePlanInput& input, const WarningSink& warn) {
    SuitePlan plan;
    // An alias into the plan, so whatever is stored through it is what check_judges later reads
    // from plan.request.
    SuiteRunRequest& request = plan.request;
    const core::manifest::ProjectLocation project = locate_eval_project(input.start);
    request.config = load_project_settings(project);
    request.cases = suite::parse_cases_csv(request.config.prompts_path);
    const std::optional<checks::ChecksFile> checks_file = existing_checks_file(request.config);
    if (checks_file) request.checks = checks_file->check;
    const bool has_skill = has_skill_document(project.root);
    // The callback reads the loaded config, so the settings must be in place before this call.
    const auto selection = select_runtimes(input, [&] { return !request.config.fail_on_missing_agent; });
    validate_trigger_expectations(request.cases, request.checks);
    if (checks_file) check_judges(*checks_file, input, plan);
    // Without a selection the plan still carries the request and the judge findings, but its
    // agents and unscorable lists stay empty.
    if (!selection) return plan;
    plan.agents = probe_runtimes(selection->keys, request.config, warn);
    plan.unscorable = require_scorable_runtimes(selection->keys, request.cases, request.checks, has_skill).unscorable;
    return plan;
}

}  // namespace plumewise::agents::evals::run
