/*
 * Plans a suite run for validation only and reports the resulting configuration. plan_suite_run
 * yields a SuitePlan, or throws before anything is reported; judge warnings then go to stderr, and
 * one of two printers writes the report as JSON or text. Runtimes that are unavailable or cannot
 * score the suite are listed in the report, and the command itself raises no error for them.
 */
#include <fmt/format.h>

#include <iostream>
#include <nlohmann/json.hpp>

#include "commands/eval/declarations.hpp"
#include "commands/eval/eval_call.hpp"
#include "plumewise/agents/evals/run/suite_plan.hpp"
#include "plumewise/cli/config/project_settings.hpp"
#include "plumewise/cli/output/format_selection.hpp"
#include "plumewise/cli/output/line_printer.hpp"
#include "plumewise/foundation/text/join.hpp"

namespace plumewise::cli::eval {

namespace {

namespace evals = agents::evals;

using evals::run::SuitePlan;
using evals::run::UnscorableRuntime;

// Only the fields that validation takes from its options are set; the rest, such as trials and
// threshold, keep the defaults of SuitePlanInput.
evals::run::SuitePlanInput plan_input(const EvalValidateOptions& options) {
    return {.purpose = evals::run::SuitePlanInput::Purpose::Validate,
            .start = config::current_directory(),
            .agents = options.agents,
            .all = options.all,
            .model = options.model};
}

std::string_view bool_text(bool value) { return value ? "true" : "false"; }

// The pointer refers into report.unscorable, so it is valid only while the report lives unchanged;
// null means the runtime has no entry there.
const UnscorableRuntime* unscorable_entry(const SuitePlan& report, const std::string& runtime) {
    for (const UnscorableRuntime& each : report.unscorable)
        if (each.runtime == runtime) return &each;
    return nullptr;
}

void print_json_report(const SuitePlan& report) {
    const auto& config = report.request.config;
    // Starting from object() makes an empty set print as {}; a default-constructed json value
    // would print as null.
    nlohmann::json agents = nlohmann::json::object();
    for (const auto& [runtime, available] : report.agents) agents[runtime] = available;
    nlohmann::json unscoreable = nlohmann::json::object();
    for (const UnscorableRuntime& each : report.unscorable) unscoreable[each.runtime] = foundation::text::join(each.lines, "\n");
    // "valid" can be a constant because this code is reached only after planning has returned.
    // Absent optionals are written as null, so the document has the same keys for every suite.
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
        {"case_count", report.request.cases.size()},
        {"check_count", report.request.checks.size()},
        {"judges", report.judges},
        {"judge_warnings", report.judge_warnings},
        {"agents", agents},
        {"unscoreable", unscoreable}};
    // The replace handler substitutes invalid UTF-8, which a file path may contain, where the
    // default handler would throw and lose the report.
    output::print_line(document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
}

void print_text_report(const SuitePlan& report) {
    const auto& config = report.request.config;
    output::print_line("eval configuration: valid");
    output::print_line("  prompts: " + config.prompts_path.string());
    output::print_line("  cases: " + std::to_string(report.request.cases.size()));
    // The check count appears only with a checks file, whereas the JSON report includes
    // check_count in either case.
    if (config.checks_path) {
        output::print_line("  checks: " + config.checks_path->string());
        output::print_line("  check count: " + std::to_string(report.request.checks.size()));
    }
    if (!report.judges.empty()) output::print_line("  judges: " + foundation::text::join(report.judges, ", "));
    output::print_line(fmt::format("  timeout: {}s", config.timeout_seconds));
    output::print_line(fmt::format("  trials_per_case: {}", config.trials_per_case));
    // An unset parallel shows as 0 here but as null in the JSON report.
    output::print_line(fmt::format("  parallel: {}", config.parallel.value_or(0)));
    output::print_line(fmt::format("  pass_threshold: {}", config.pass_threshold));
    output::print_line(fmt::format("  fail_on_missing_agent: {}", bool_text(config.fail_on_missing_agent)));
    // Availability and scoring are independent, so a line can read "available, cannot score this
    // suite"; the reasons follow in the loop below.
    for (const auto& [runtime, available] : report.agents) {
        output::print_line("  agent '" + runtime + "': " + (available ? "available" : "unavailable") +
                           (unscorable_entry(report, runtime) ? ", cannot score this suite" : ""));
    }
    for (const UnscorableRuntime& each : report.unscorable) {
        output::print_line("  agent '" + each.runtime + "' has no score:\n" + foundation::text::join(each.lines, "\n"));
    }
}

}  // namespace

void eval_validate_command(const EvalValidateOptions& options) {
    const output::OutputFormat format = output::resolve_eval_output_format(options.format, options.json);
    const SuitePlan report =
        eval_call([&] { return evals::run::plan_suite_run(plan_input(options), output::write_stderr_line); });
    // Written to stderr in both formats, which keeps them out of the report on stdout. The JSON
    // document repeats them under judge_warnings, while the text report does not.
    for (const std::string& warning : report.judge_warnings) std::cerr << "warning: " << warning << "\n";
    if (format == output::OutputFormat::Json) {
        print_json_report(report);
    } else {
        print_text_report(report);
    }
}

}  // namespace plumewise::cli::eval
