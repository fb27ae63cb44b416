#include <fmt/format.h>

#include <algorithm>
#include <iostream>
#include <system_error>

#include "commands/common/agent_interrupt.hpp"
#include "commands/common/leftover_scratch.hpp"
#include "commands/eval/declarations.hpp"
#include "commands/eval/eval_project.hpp"
#include "commands/eval/judging.hpp"
#include "commands/eval/observability.hpp"
#include "commands/eval/run_output.hpp"
#include "plumewise/agents/evals/checks/load_checks.hpp"
#include "plumewise/agents/evals/run/suite_run.hpp"
#include "plumewise/agents/evals/settings/runtime_selection.hpp"
#include "plumewise/agents/sdk/catalog/agent_catalog.hpp"
#include "plumewise/agents/sdk/placement/skill_placement.hpp"
#include "plumewise/cli/output/format_selection.hpp"
#include "plumewise/cli/run_end/finish_run.hpp"
#include "plumewise/core/manifest/manifest_loading.hpp"
#include "plumewise/core/output/step_progress.hpp"
#include "plumewise/foundation/files/read_file.hpp"
#include "plumewise/foundation/text/join.hpp"

namespace plumewise::cli::eval {

namespace {

namespace fs = std::filesystem;
namespace evals = agents::evals;
using evals::suite::EvalCase;

constexpr std::int64_t kMaxTrials = 1000;
constexpr std::size_t kCostWarningRuns = 99;

// Selection comes before the project is looked for; the project is read early only when a
// requested runtime is missing, to learn whether that is allowed.
bool project_allows_missing_agents() {
    try {
        return !load_project_settings(find_eval_project()).fail_on_missing_agent;
    } catch (const std::exception&) {
        return false;
    }
}

std::vector<std::string> selected_runtimes(const EvalRunOptions& options) {
    const auto selection = select_runtimes(options.agents, options.all, project_allows_missing_agents);
    if (!selection) {
        throw CliError::config(
            "RUNTIME_NO_SELECTION: No runtime selected. Use --agent <id> or --all to specify a target runtime.");
    }
    return selection->keys;
}

// The skill under test is the project's own: its SKILL.md, named by [metadata].id.
evals::isolation::SkillUnderTest skill_under_test(const EvalProject& project) {
    std::error_code error;
    if (!fs::is_regular_file(project.root / "SKILL.md", error)) {
        throw CliError::config("EVAL_ISOLATION_NO_SKILL: eval runs isolated by default, which needs a SKILL.md next to '" +
                               project.manifest.string() +
                               "' to deploy as the skill under test. Add one, or pass --no-isolation to run against "
                               "the ambient agent environment.");
    }
    std::string text;
    try {
        text = foundation::files::read_file(project.manifest);
    } catch (const fs::filesystem_error& failure) {
        throw CliError::config("EVAL_ISOLATION_NO_SKILL: cannot read '" + project.manifest.string() +
                               "': " + failure.code().message());
    }
    const core::manifest::ProjectManifest manifest =
        core::with_context("EVAL_CONFIG_INVALID: ", [&] { return core::manifest::parse_project_manifest(text); });
    if (!manifest.metadata || !manifest.metadata->id) {
        throw CliError::config("EVAL_ISOLATION_NO_SKILL: isolation needs [metadata].id in '" +
                               project.manifest.string() +
                               "' to name the skill under test. Add it, or pass --no-isolation.");
    }
    // The id names folders the trials deploy into: "../x" from a cloned project must not reach out.
    try {
        agents::sdk::placement::check_skill_name(*manifest.metadata->id);
    } catch (const agents::sdk::catalog::SkillDeployError& failure) {
        throw CliError::config(std::string("EVAL_ISOLATION_NO_SKILL: ") + failure.what());
    }
    return {*manifest.metadata->id, evals::isolation::SkillFolder{project.root}};
}

std::uint32_t effective_trials(const EvalRunOptions& options, const evals::settings::EvalConfig& config) {
    const std::int64_t trials = options.trials.value_or(config.trials_per_case);
    if (trials < 1 || trials > kMaxTrials) {
        throw CliError::config(fmt::format("EVAL_INVALID_TRIALS_CONFIG: trials must be in range [1, 1000], got {}", trials));
    }
    return static_cast<std::uint32_t>(trials);
}

double effective_threshold(const EvalRunOptions& options, const evals::settings::EvalConfig& config) {
    const double threshold = options.threshold.value_or(config.pass_threshold);
    if (!(threshold >= 0.0 && threshold <= 1.0)) {
        throw CliError::config(fmt::format("EVAL_INVALID_THRESHOLD: threshold must be in range [0.0, 1.0], got {}", threshold));
    }
    return threshold;
}

std::vector<EvalCase> selected_cases(const EvalRunOptions& options, const evals::settings::EvalConfig& config) {
    std::vector<EvalCase> cases = load_suite(config);
    if (cases.empty()) {
        throw CliError::config("EVAL_EMPTY_SUITE: suite '" + config.prompts_path.string() + "' contains zero cases");
    }
    if (options.case_id) {
        std::erase_if(cases, [&](const EvalCase& each) { return each.id != *options.case_id; });
        if (cases.empty()) throw CliError::config("No case found with id '" + *options.case_id + "'");
    }
    if (options.tag) {
        std::erase_if(cases, [&](const EvalCase& each) { return std::ranges::find(each.tags, *options.tag) == each.tags.end(); });
        if (cases.empty()) throw CliError::config("No cases found with tag '" + *options.tag + "'");
    }
    return cases;
}

/// Drops the runtimes that cannot score the suite, saying so; fails when none can.
std::vector<std::string> scorable_runtimes(const std::vector<std::string>& runtimes, const std::vector<EvalCase>& cases,
                                           const std::vector<evals::checks::CheckDefinition>& checks, bool isolated) {
    const ObservabilityVerdict verdict = require_scorable_runtimes(runtimes, cases, checks, isolated);
    if (!verdict.unscorable.empty()) {
        std::cerr << "warning: " << verdict.unscorable.size() << " runtime(s) excluded \u2014 they cannot score this suite:\n"
                  << format_unobservable_by_agent(verdict.unscorable) << "\nScoring " << verdict.scorable.size()
                  << " runtime(s): " << foundation::text::join(verdict.scorable, ", ") << ".\n";
    }
    return verdict.scorable;
}

/// Everything `eval run` checks before it writes anything, in the order it checks it.
evals::run::SuiteRunRequest prepare_run(const EvalRunOptions& options, bool json) {
    evals::run::SuiteRunRequest request;
    const std::vector<std::string> runtimes = selected_runtimes(options);
    const EvalProject project = find_eval_project();
    request.revision = evals::artifacts::skill_revision(project.root);
    request.config = load_project_settings(project);
    if (!options.no_isolation) request.skill_under_test = skill_under_test(project);
    request.trials = effective_trials(options, request.config);
    request.threshold = effective_threshold(options, request.config);
    request.cases = selected_cases(options, request.config);
    if (request.config.checks_path) {
        request.checks = eval_call([&] { return evals::checks::load_checks(*request.config.checks_path); });
    }
    request.runtimes = scorable_runtimes(runtimes, request.cases, request.checks, !options.no_isolation);
    const std::size_t total = request.runtimes.size() * request.cases.size() * request.trials;
    if (!json && total > kCostWarningRuns) {
        std::cerr << fmt::format("warning: EVAL_COST_WARNING: running {} case(s) \u00d7 {} trial(s) \u00d7 {} agent(s) = "
                                 "{} total trial runs\n",
                                 request.cases.size(), request.trials, request.runtimes.size(), total);
    }
    request.model = options.model;
    request.output_dir = options.output_dir;
    request.ci = options.ci;
    return request;
}

/// Judges each runtime's folder against the run's cases once its summary is written.
evals::run::JudgeStep judge_step(const EvalRunOptions& options, const evals::run::SuiteRunRequest& request, bool json) {
    return [&options, &request, json](const fs::path& agent_dir, const std::string& runtime) {
        evals::judge::JudgeRunOptions judge_options{.judge_model = options.judge_model,
                                                    .judge_parallel = request.config.parallel};
        if (request.ci) judge_options.ci_threshold = request.threshold;
        const evals::judge::JudgeRunReport report = run_judges(agent_dir, request.cases, judge_options);
        if (!json && report.judges.empty()) {
            std::cerr << "  no [[judge]] declared in the checks file; nothing was judged\n";
        } else if (!json) {
            std::cerr << "  judged agent '" << runtime << "'\n";
            print_judge_run_summary(report);
        }
        print_judge_failures(report);
        return report.errors;
    };
}

}  // namespace

void eval_run_command(const EvalRunOptions& options) {
    const bool json = resolve_eval_output_format(options.format, options.json) == OutputFormat::Json;
    const evals::run::SuiteRunRequest request = prepare_run(options, json);
    remove_leftover_scratch_folders();
    // While a terminal shows the case the run is on, the run's own lines go above that line.
    std::optional<core::output::ProgressNoteStream> notes;
    if (core::output::steps_shown()) notes.emplace();
    std::ostream& messages = notes ? *notes : std::cerr;
    const evals::runner::EvalRunner runner(foundation::platform::EnvironmentSnapshot::current(), messages);
    evals::run::SuiteRunResult result;
    {
        const AgentInterruptWatch interrupt(runner, "eval run");
        result = eval_call([&] {
            return evals::run::run_eval_suite(request, runner, json ? nullptr : &messages,
                                              options.judge ? judge_step(options, request, json) : evals::run::JudgeStep{});
        });
    }
    eval_call([&] { json ? print_run_json(result) : print_run_text(result, request.ci, request.threshold); });
    if (const auto failure = evals::run::suite_run_failure(result, request.threshold, options.no_fail)) {
        throw CliError::config(*failure);
    }
}

}  // namespace plumewise::cli::eval
