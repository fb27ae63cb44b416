/*
 * Runs an eval suite, judges it on request, prints the outcome and only then turns failures into
 * exceptions. The options become a SuitePlanInput, run_eval_suite drives the runner with it, and
 * the optional judge step is handed over as a callback. Voice, runner and interrupt watch are
 * built in that order because each later one uses an earlier one or runs beside it.
 */
#include "commands/common/agent_interrupt.hpp"
#include "commands/common/agent_scratch_sweep.hpp"
#include "commands/eval/declarations.hpp"
#include "commands/eval/eval_call.hpp"
#include "commands/eval/run_judges.hpp"
#include "commands/eval/run_output.hpp"
#include "plumewise/agents/evals/run/eval_run.hpp"
#include "plumewise/agents/skillopt/config/optimisation_files.hpp"
#include "plumewise/cli/config/project_settings.hpp"
#include "plumewise/cli/json_boundary/cli_error.hpp"
#include "plumewise/cli/output/format_selection.hpp"
#include "plumewise/cli/output/line_printer.hpp"
#include "plumewise/cli/output/terminal_run_voice.hpp"

namespace plumewise::cli::eval {

namespace {

namespace evals = agents::evals;

// The json argument is the resolved format, not options.json, which alone would miss a JSON choice
// made through options.format.
evals::run::SuitePlanInput plan_input(const EvalRunOptions& options, bool json) {
    return {.purpose = evals::run::SuitePlanInput::Purpose::Run,
            .start = config::current_directory(),
            .agents = options.agents,
            .all = options.all,
            .model = options.model,
            .judge_model = options.judge_model,
            .case_id = options.case_id,
            .tag = options.tag,
            .trials = options.trials,
            .threshold = options.threshold,
            .output_dir = options.output_dir,
            .ci = options.ci,
            .no_isolation = options.no_isolation,
            .json = json,
            .optimisation_files = agents::skillopt::config::optimisation_files};
}

/// Judges each runtime's folder against the run's cases once its summary is written.
evals::run::JudgeStep judge_step(bool json, foundation::progress::RunVoice& voice) {
    // The voice is captured by reference, so the returned step must not outlive it;
    // eval_run_command owns the voice until it returns.
    return [json, &voice](const evals::run::RuntimeToJudge& runtime) {
        const evals::judge::JudgeRunReport report =
            run_judges(runtime.agent_dir, runtime.cases, runtime.options, voice);
        if (report.judges.empty()) {
            voice.progress("  no [[judge]] declared in the checks file; nothing was judged");
        } else {
            voice.progress("  judged agent '" + runtime.runtime + "'");
            // Skipped for JSON, so that the judge summary does not mix with the JSON result
            // printed after the run.
            if (!json) print_judge_run_summary(report);
        }
        say_judge_failures(report, voice);
        return report.errors;
    };
}

}  // namespace

void eval_run_command(const EvalRunOptions& options) {
    const bool json = output::resolve_eval_output_format(options.format, options.json) == output::OutputFormat::Json;
    common::remove_leftover_scratch_folders();
    const std::unique_ptr<foundation::progress::RunVoice> voice = output::make_run_voice(json);
    const evals::runner::EvalRunner runner(foundation::platform::EnvironmentSnapshot::current(), *voice);
    // Declared outside the block so that it survives the interrupt watch, which ends with the
    // block, before anything is printed.
    evals::run::SuiteRunResult result;
    {
        const common::AgentInterruptWatch interrupt(runner, "eval run");
        const evals::run::JudgeStep judge = options.judge ? judge_step(json, *voice) : evals::run::JudgeStep{};
        result = eval_call([&] { return evals::run::run_eval_suite(plan_input(options, json), runner, *voice, judge); });
    }
    eval_call([&] { json ? print_run_json(result) : print_run_text(result); });
    // The results are already printed when a stored judge failure is rethrown, and it takes
    // precedence: the suite's own failure is then never examined. Rethrowing inside eval_call
    // gives it the same handling as errors from the run itself.
    if (result.judge_failure) eval_call([&] { std::rethrow_exception(result.judge_failure); });
    if (const auto failure = evals::run::suite_run_failure(result, options.no_fail)) {
        throw json_boundary::CliError::config(*failure);
    }
}

}  // namespace plumewise::cli::eval
