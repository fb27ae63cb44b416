/*
 * Runs `eval judge` from options to exit status: it settles the format, checks the input, reads
 * the finished run, judges its cases and prints the report. The order matters, as bad options stop
 * the command before leftover folders are swept or a judge is asked. A failed verdict becomes an
 * exception only at the end, once the report is out.
 */
#include "commands/common/agent_scratch_sweep.hpp"
#include "commands/eval/declarations.hpp"
#include "commands/eval/eval_call.hpp"
#include "commands/eval/run_judges.hpp"
#include "plumewise/agents/evals/run/judging.hpp"
#include "plumewise/cli/json_boundary/cli_error.hpp"
#include "plumewise/cli/output/format_selection.hpp"
#include "plumewise/cli/output/line_printer.hpp"
#include "plumewise/cli/output/terminal_run_voice.hpp"

namespace plumewise::cli::eval {

namespace {

namespace fs = std::filesystem;
namespace evals = agents::evals;

// Carries just the options that can be checked before the run folder is read.
evals::run::JudgingInput judging_input(const EvalJudgeOptions& options) {
    return {.run_dir = options.run_dir, .judge_parallel = options.judge_parallel, .checks = options.checks};
}

}  // namespace

void eval_judge_command(const EvalJudgeOptions& options) {
    const output::OutputFormat format = output::resolve_eval_output_format(options.format, options.json);
    eval_call([&] { evals::run::check_judging_input(judging_input(options)); });
    common::remove_leftover_scratch_folders();
    const evals::run::RunToJudge run = eval_call([&] { return evals::run::read_run_to_judge(options.run_dir); });
    evals::judge::JudgeRunOptions judge_options{.checks = options.checks ? std::optional<fs::path>(*options.checks)
                                                                         : std::nullopt,
                                                .judge_model = options.judge_model,
                                                .rejudge = options.rejudge};
    // A run that recorded no threshold is held to 1.0, a full pass rate; a recorded 0.9 is used as
    // it is.
    if (options.ci) judge_options.ci_threshold = run.summary.pass_threshold.value_or(1.0);
    if (options.judge_parallel) judge_options.judge_parallel = static_cast<std::uint32_t>(*options.judge_parallel);
    // One voice serves both the judging and the failures told after it, and it is told whether
    // stdout carries JSON.
    const std::unique_ptr<foundation::progress::RunVoice> voice =
        output::make_run_voice(format == output::OutputFormat::Json);
    const evals::judge::JudgeRunReport report =
        eval_call([&] { return run_judges(options.run_dir, run.cases, judge_options, *voice); });

    if (format == output::OutputFormat::Json) {
        output::print_line(evals::judge::judge_run_report_json(report));
    } else if (report.judges.empty()) {
        output::print_line("No judges declared; nothing was judged.");
    } else {
        output::print_line("Judging complete");
        output::print_line("  run_dir: " + options.run_dir.string());
        print_judge_run_summary(report);
        output::print_line(std::string("  result: ") + (report.suite_pass ? "PASSED" : "FAILED"));
    }
    // Told in either format, and before the throw below, so the reasons are out even when the
    // command fails.
    if (report.errors > 0) say_judge_failures(report, *voice);
    // --no-fail is weighed inside judging_failure; an empty result lets the command end normally.
    if (const auto failure = evals::run::judging_failure(report, options.run_dir, options.no_fail)) {
        throw json_boundary::CliError::config(*failure);
    }
}

}  // namespace plumewise::cli::eval
