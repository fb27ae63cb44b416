#include <fmt/format.h>

#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <system_error>

#include "commands/eval/declarations.hpp"
#include "commands/eval/eval_project.hpp"
#include "commands/eval/observability.hpp"
#include "plumewise/agents/evals/judge/judge_resolution.hpp"
#include "plumewise/agents/evals/settings/runtime_selection.hpp"
#include "plumewise/agents/sdk/runner/agent_availability.hpp"
#include "plumewise/cli/output/format_selection.hpp"
#include "plumewise/cli/output/line_printer.hpp"
#include "plumewise/foundation/text/join.hpp"

namespace plumewise::cli::eval {

namespace {

namespace fs = std::filesystem;
namespace evals = agents::evals;
using evals::judge::JudgeFinding;

struct ValidatedSuite {
    evals::settings::EvalConfig config;
    std::size_t case_count = 0;
    std::size_t check_count = 0;
    std::vector<std::string> judges;
    std::vector<std::string> judge_warnings;
    /// In selection order: the runtime and whether it is available.
    std::vector<std::pair<std::string, bool>> agents;
    std::vector<UnscorableRuntime> unscorable;
};

// A warning as the report lists it, without the severity word its line adds.
std::string warning_text(const JudgeFinding& finding) {
    return finding.judge ? "judge '" + *finding.judge + "': " + finding.message : finding.message;
}

void check_judges(const evals::checks::ChecksFile& file, const evals::settings::EvalConfig& config,
                  const std::vector<evals::suite::EvalCase>& cases, const std::optional<std::string>& model,
                  ValidatedSuite& report) {
    for (const auto& judge : file.judge) report.judges.push_back(judge.name);
    const fs::path& checks_path = *config.checks_path;
    const evals::judge::JudgeSources sources{
        .defaults = file.judge_defaults,
        .checks_dir = checks_path.has_parent_path() ? checks_path.parent_path() : config.project_root,
        .model_override = std::nullopt};
    std::vector<std::string> errors;
    for (const JudgeFinding& finding : evals::judge::validate_judge_templates(file.judge, sources, cases, model)) {
        if (finding.severity == JudgeFinding::Severity::Error) {
            errors.push_back(evals::judge::fmt_finding(finding));
        } else {
            report.judge_warnings.push_back(warning_text(finding));
        }
    }
    if (errors.empty()) return;
    const std::string count = errors.size() == 1 ? "1 problem" : std::to_string(errors.size()) + " problems";
    throw CliError::config("EVAL_JUDGE_INVALID: " + count + " declared in '" + checks_path.string() + "':\n" +
                           foundation::text::join(errors, "\n"));
}

ValidatedSuite validate_suite(const EvalValidateOptions& options) {
    const EvalProject project = find_eval_project();
    ValidatedSuite report{.config = load_project_settings(project)};
    const std::vector<evals::suite::EvalCase> cases = load_suite(report.config);
    report.case_count = cases.size();
    const std::optional<evals::checks::ChecksFile> checks_file = load_existing_checks_file(report.config);
    const std::vector<evals::checks::CheckDefinition> checks =
        checks_file ? checks_file->check : std::vector<evals::checks::CheckDefinition>{};
    report.check_count = checks.size();
    std::error_code error;
    const bool has_skill = fs::is_regular_file(project.root / "SKILL.md", error);
    const auto selection =
        select_runtimes(options.agents, options.all, [&] { return !report.config.fail_on_missing_agent; });
    validate_trigger_expectations(cases, checks);
    if (checks_file) check_judges(*checks_file, report.config, cases, options.model, report);
    if (!selection) return report;

    for (const std::string& runtime : selection->keys) {
        const bool available = agents::sdk::runner::is_agent_runnable(runtime);
        if (!available && report.config.fail_on_missing_agent) {
            throw CliError::config("EVAL_AGENT_UNAVAILABLE: Agent '" + runtime +
                                   "' is not available. Install it or use --agent with an available agent.");
        }
        if (!available) {
            std::cerr << "warning: agent '" << runtime << "' is not available (fail_on_missing_agent=false, continuing)\n";
        }
        report.agents.emplace_back(runtime, available);
    }
    report.unscorable = require_scorable_runtimes(selection->keys, cases, checks, has_skill).unscorable;
    return report;
}

std::string_view bool_text(bool value) { return value ? "true" : "false"; }

const UnscorableRuntime* unscorable_entry(const ValidatedSuite& report, const std::string& runtime) {
    for (const UnscorableRuntime& each : report.unscorable)
        if (each.runtime == runtime) return &each;
    return nullptr;
}

void print_json_report(const ValidatedSuite& report) {
    const auto& config = report.config;
    nlohmann::json agents = nlohmann::json::object();
    for (const auto& [runtime, available] : report.agents) agents[runtime] = available;
    nlohmann::json unscoreable = nlohmann::json::object();
    for (const UnscorableRuntime& each : report.unscorable) unscoreable[each.runtime] = foundation::text::join(each.lines, "\n");
    const nlohmann::json document = {
        {"valid", true},
        {"prompts_path", config.prompts_path.string()},
        {"checks_path", config.checks_path ? nlohmann::json(config.checks_path->string()) : nlohmann::json(nullptr)},
        {"timeout_seconds", config.timeout_seconds},
        {"trials_per_case", config.trials_per_case},
        {"pass_threshold", config.pass_threshold},
        {"fail_on_missing_agent", config.fail_on_missing_agent},
        {"parallel", config.parallel ? nlohmann::json(*config.parallel) : nlohmann::json(nullptr)},
        {"project_root", config.project_root.string()},
        {"case_count", report.case_count},
        {"check_count", report.check_count},
        {"judges", report.judges},
        {"judge_warnings", report.judge_warnings},
        {"agents", agents},
        {"unscoreable", unscoreable}};
    print_line(document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
}

void print_text_report(const ValidatedSuite& report) {
    const auto& config = report.config;
    print_line("eval configuration: valid");
    print_line("  prompts: " + config.prompts_path.string());
    print_line("  cases: " + std::to_string(report.case_count));
    if (config.checks_path) {
        print_line("  checks: " + config.checks_path->string());
        print_line("  check count: " + std::to_string(report.check_count));
    }
    if (!report.judges.empty()) print_line("  judges: " + foundation::text::join(report.judges, ", "));
    print_line(fmt::format("  timeout: {}s", config.timeout_seconds));
    print_line(fmt::format("  trials_per_case: {}", config.trials_per_case));
    print_line(fmt::format("  parallel: {}", config.parallel.value_or(0)));
    print_line(fmt::format("  pass_threshold: {}", config.pass_threshold));
    print_line(fmt::format("  fail_on_missing_agent: {}", bool_text(config.fail_on_missing_agent)));
    for (const auto& [runtime, available] : report.agents) {
        print_line("  agent '" + runtime + "': " + (available ? "available" : "unavailable") +
                   (unscorable_entry(report, runtime) ? ", cannot score this suite" : ""));
    }
    for (const UnscorableRuntime& each : report.unscorable) {
        print_line("  agent '" + each.runtime + "' has no score:\n" + foundation::text::join(each.lines, "\n"));
    }
}

}  // namespace

void eval_validate_command(const EvalValidateOptions& options) {
    const OutputFormat format = resolve_eval_output_format(options.format, options.json);
    const ValidatedSuite report = validate_suite(options);
    for (const std::string& warning : report.judge_warnings) std::cerr << "warning: " << warning << "\n";
    if (format == OutputFormat::Json) {
        print_json_report(report);
    } else {
        print_text_report(report);
    }
}

}  // namespace plumewise::cli::eval
