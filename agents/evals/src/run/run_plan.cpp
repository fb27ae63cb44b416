/*
 * Turns the user's input into the request a suite run is carried out from, and throws before any
 * trial starts when the input or the project does not allow one. plan_run fills a single SuitePlan
 * step by step: runtimes are selected, the project is located and its settings loaded, trials and
 * threshold are settled, cases and checks are read, and then the runtimes that cannot score those
 * cases are dropped. Later steps read what earlier ones stored in the request, so their order
 * matters. Warnings go to the sink the caller passes in.
 */
#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

#include "plumewise/agents/evals/checks/load_checks.hpp"
#include "plumewise/agents/evals/suite/cases_csv.hpp"
#include "plumewise/agents/sdk/catalog/agent_catalog.hpp"
#include "plumewise/agents/sdk/placement/skill_placement.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/manifest/manifest_loading.hpp"
#include "plumewise/foundation/files/read_file.hpp"
#include "plumewise/foundation/text/join.hpp"
#include "run/suite_plan_steps.hpp"

namespace plumewise::agents::evals::run {

namespace {

namespace fs = std::filesystem;
using core::manifest::ProjectLocation;
using settings::EvalConfigError;
using suite::EvalCase;

// The message in effective_trials spells this limit out as a literal, so the two have to change
// together.
constexpr std::int64_t kMaxTrials = 1000;
constexpr std::size_t kCostWarningRuns = 99;

// Selection comes before the project is looked for; the project is read early only when a
// requested runtime is missing, to learn whether that is allowed.
std::vector<std::string> required_selection(const SuitePlanInput& input) {
    const auto missing_allowed = [&] {
        try {
            return !load_project_settings(locate_eval_project(input.start)).fail_on_missing_agent;
        } catch (const std::exception&) {
            // A project that cannot be found or loaded allows nothing, so the caller gets the
            // error about the unknown runtime and not one about the project.
            return false;
        }
    };
    const auto selection = select_runtimes(input, missing_allowed);
    if (!selection) {
        throw settings::RuntimeSelectionError(
            settings::RuntimeSelectionError::Kind::NoSelection,
            "RUNTIME_NO_SELECTION: No runtime selected. Use --agent <id> or --all to specify a target runtime.");
    }
    return selection->keys;
}

EvalConfigError no_skill(const std::string& message) {
    return EvalConfigError(EvalConfigError::Kind::NoSkillUnderTest, "EVAL_ISOLATION_NO_SKILL: " + message);
}

// The skill under test is the project's own: its SKILL.md, named by [metadata].id.
isolation::SkillUnderTest skill_under_test(const ProjectLocation& project) {
    const std::string manifest_path = project.manifest.path.string();
    // Asked before the manifest is read, so a project that lacks both SKILL.md and an id is told
    // about SKILL.md first.
    if (!has_skill_document(project.root)) {
        throw no_skill("eval runs isolated by default, which needs a SKILL.md next to '" + manifest_path +
                       "' to deploy as the skill under test. Add one, or pass --no-isolation to run against the "
                       "ambient agent environment.");
    }
    std::string text;
    try {
        text = foundation::files::read_file(project.manifest.path);
    } catch (const fs::filesystem_error& failure) {
        throw no_skill("cannot read '" + manifest_path + "': " + failure.code().message());
    }
    const core::manifest::ProjectManifest manifest =
        core::with_context("EVAL_CONFIG_INVALID: ", [&] { return core::manifest::parse_project_manifest(text); });
    if (!manifest.metadata || !manifest.metadata->id) {
        throw no_skill("isolation needs [metadata].id in '" + manifest_path +
                       "' to name the skill under test. Add it, or pass --no-isolation.");
    }
    // The id names folders the trials deploy into: "../x" from a cloned project must not reach out.
    try {
        sdk::placement::check_skill_name(*manifest.metadata->id);
    } catch (const sdk::catalog::SkillDeployError& failure) {
        throw no_skill(failure.what());
    }
    return {*manifest.metadata->id, isolation::SkillFolder{project.root}};
}

std::uint32_t effective_trials(const SuitePlanInput& input, const settings::EvalConfig& config) {
    // Trials given in the input win over the project's trials_per_case, and the range check covers
    // both. It is made on the 64-bit value, so 0, -1 and 1001 are refused before the cast to 32
    // bits could change them.
    const std::int64_t trials = input.trials.value_or(config.trials_per_case);
    if (trials < 1 || trials > kMaxTrials) {
        throw EvalConfigError(EvalConfigError::Kind::InvalidTrials,
                              fmt::format("EVAL_INVALID_TRIALS_CONFIG: trials must be in range [1, 1000], got {}", trials));
    }
    return static_cast<std::uint32_t>(trials);
}

double effective_threshold(const SuitePlanInput& input, const settings::EvalConfig& config) {
    const double threshold = input.threshold.value_or(config.pass_threshold);
    // Written as a negated range so that NaN is refused too: comparisons with NaN are false, so a
    // test for below 0.0 or above 1.0 would let it through. Both ends, 0.0 and 1.0, are valid.
    if (!(threshold >= 0.0 && threshold <= 1.0)) {
        throw EvalConfigError(EvalConfigError::Kind::InvalidThreshold,
                              fmt::format("EVAL_INVALID_THRESHOLD: threshold must be in range [0.0, 1.0], got {}", threshold));
    }
    return threshold;
}

std::vector<EvalCase> selected_cases(const SuitePlanInput& input, const settings::EvalConfig& config,
                                     std::vector<EvalCase> cases) {
    // Checked before the filters, so a suite without cases is told apart from a filter that
    // matches nothing.
    if (cases.empty()) {
        throw EvalConfigError(EvalConfigError::Kind::EmptySuite,
                              "EVAL_EMPTY_SUITE: suite '" + config.prompts_path.string() + "' contains zero cases");
    }
    if (input.case_id) {
        std::erase_if(cases, [&](const EvalCase& each) { return each.id != *input.case_id; });
        if (cases.empty()) {
            throw EvalConfigError(EvalConfigError::Kind::NoMatchingCase, "No case found with id '" + *input.case_id + "'");
        }
    }
    // Works on what the id filter left, so with both given a case must match both. The tag message
    // can therefore appear although other cases in the suite carry the tag.
    if (input.tag) {
        std::erase_if(cases, [&](const EvalCase& each) { return std::ranges::find(each.tags, *input.tag) == each.tags.end(); });
        if (cases.empty()) {
            throw EvalConfigError(EvalConfigError::Kind::NoMatchingCase, "No cases found with tag '" + *input.tag + "'");
        }
    }
    return cases;
}

// Drops the runtimes that cannot score the suite, saying so; fails when none can.
void keep_scorable_runtimes(const std::vector<std::string>& runtimes, bool isolated, SuitePlan& plan,
                            const WarningSink& warn) {
    SuiteRunRequest& request = plan.request;
    ObservabilityVerdict verdict = require_scorable_runtimes(runtimes, request.cases, request.checks, isolated);
    if (!verdict.unscorable.empty()) {
        warn(fmt::format("warning: {} runtime(s) excluded \u2014 they cannot score this suite:\n{}\nScoring {} "
                         "runtime(s): {}.",
                         verdict.unscorable.size(), format_unobservable_by_agent(verdict.unscorable),
                         verdict.scorable.size(), foundation::text::join(verdict.scorable, ", ")));
    }
    // Moved only now because the warning above reads both lists. From here on the request holds
    // just the runtimes that will run, while the dropped ones stay in the plan for the caller.
    request.runtimes = std::move(verdict.scorable);
    plan.unscorable = std::move(verdict.unscorable);
}

void warn_of_cost(const SuitePlanInput& input, const SuiteRunRequest& request, const WarningSink& warn) {
    // With 2 runtimes, 10 cases and 5 trials the total is 100, which is over the limit of 99 and
    // warns; a total of 99 does not.
    const std::size_t total = request.runtimes.size() * request.cases.size() * request.trials;
    if (input.json || total <= kCostWarningRuns) return;
    warn(fmt::format("warning: EVAL_COST_WARNING: running {} case(s) \u00d7 {} trial(s) \u00d7 {} agent(s) = {} total "
                     "trial runs",
                     request.cases.size(), request.trials, request.runtimes.size(), total));
}

}  // namespace

SuitePlan plan_run(const SuitePlanInput& input, const WarningSink& warn) {
    SuitePlan plan;
    SuiteRunRequest& request = plan.request;
    const std::vector<std::string> runtimes = required_selection(input);
    const ProjectLocation project = locate_eval_project(input.start);
    request.revision = artifacts::skill_revision(project.root);
    request.config = load_project_settings(project);
    // Without isolation the request names no skill under test, and neither SKILL.md nor
    // [metadata].id is asked for here.
    if (!input.no_isolation) request.skill_under_test = skill_under_test(project);
    if (!input.no_isolation && input.optimisation_files) request.left_out = input.optimisation_files(project.root);
    request.trials = effective_trials(input, request.config);
    request.threshold = effective_threshold(input, request.config);
    // request.suite keeps all the cases that were read, while request.cases holds only the
    // selected ones. The trials run over the selection; the judge step is handed the full suite.
    request.suite = suite::parse_cases_csv(request.config.prompts_path);
    request.cases = selected_cases(input, request.config, request.suite);
    if (request.config.checks_path) request.checks = checks::load_checks(*request.config.checks_path);
    // Needs the cases and checks set above, and has to come before the cost warning, which
    // multiplies by the runtimes that remain.
    keep_scorable_runtimes(runtimes, !input.no_isolation, plan, warn);
    warn_of_cost(input, request, warn);
    request.model = input.model;
    request.judge_model = input.judge_model;
    request.output_dir = input.output_dir;
    request.ci = input.ci;
    return plan;
}

}  // namespace plumewise::agents::evals::run
