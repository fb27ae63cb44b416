#include <iostream>

#include "commands/common/agent_interrupt.hpp"
#include "commands/common/leftover_scratch.hpp"
#include "commands/eval/declarations.hpp"
#include "commands/eval/eval_call.hpp"
#include "commands/eval/judging.hpp"
#include "commands/eval/run_output.hpp"
#include "plumewise/agents/evals/run/eval_run.hpp"
#include "plumewise/cli/config/project_settings.hpp"
#include "plumewise/cli/json_boundary/cli_error.hpp"
#include "plumewise/cli/output/format_selection.hpp"
#include "plumewise/cli/output/line_printer.hpp"
#include "plumewise/core/output/step_progress.hpp"

namespace plumewise::cli::eval {

namespace {

namespace evals = agents::evals;

evals::run::SuitePlanInput plan_input(const EvalRunOptions& options, bool json) {
    return {.purpose = evals::run::SuitePlanInput::Purpose::Run,
            .start = config::current_directory(),
            .agents = options.agents,
            .all = options.all,
            .model = options.model,
            .case_id = options.case_id,
            .tag = options.tag,
            .trials = options.trials,
            .threshold = options.threshold,
            .output_dir = options.output_dir,
            .ci = options.ci,
            .no_isolation = options.no_isolation,
            .json = json};
}

/// Judges each runtime's folder against the run's cases once its summary is written.
evals::run::JudgeStep judge_step(const EvalRunOptions& options, bool json) {
    return [&options, json](const evals::run::RuntimeToJudge& runtime) {
        evals::judge::JudgeRunOptions judge_options = runtime.options;
        judge_options.judge_model = options.judge_model;
        const evals::judge::JudgeRunReport report = run_judges(runtime.agent_dir, runtime.cases, judge_options);
        if (!json && report.judges.empty()) {
            std::cerr << "  no [[judge]] declared in the checks file; nothing was judged\n";
        } else if (!json) {
            std::cerr << "  judged agent '" << runtime.runtime << "'\n";
            print_judge_run_summary(report);
        }
        print_judge_failures(report);
        return report.errors;
    };
}

}  // namespace

void eval_run_command(const EvalRunOptions& options) {
    const bool json = output::resolve_eval_output_format(options.format, options.json) == output::OutputFormat::Json;
    common::remove_leftover_scratch_folders();
    // While a terminal shows the case the run is on, the run's own lines go above that line.
    std::optional<core::output::ProgressNoteStream> notes;
    if (core::output::steps_shown()) notes.emplace();
    std::ostream& messages = notes ? *notes : std::cerr;
    const evals::runner::EvalRunner runner(foundation::platform::EnvironmentSnapshot::current(), messages);
    evals::run::SuiteRunResult result;
    {
        const common::AgentInterruptWatch interrupt(runner, "eval run");
        // Warnings go to standard error as they come, in JSON mode too.
        const evals::run::SuiteRunOutput sinks{.lines = output::write_stderr_line,
                                               .progress = json ? nullptr : &messages,
                                               .judge = options.judge ? judge_step(options, json) : evals::run::JudgeStep{}};
        result = eval_call([&] { return evals::run::run_eval_suite(plan_input(options, json), runner, sinks); });
    }
    eval_call([&] { json ? print_run_json(result) : print_run_text(result); });
    if (const auto failure = evals::run::suite_run_failure(result, options.no_fail)) {
        throw json_boundary::CliError::config(*failure);
    }
}

}  // namespace plumewise::cli::eval
