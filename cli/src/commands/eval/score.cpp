/*
 * Re-scores the run in a given folder and prints the new summary as JSON or text. The format comes
 * first because the voice depends on it, and rescore_run then reports through that voice. Output
 * precedes the failure check, so a failing result is still shown.
 */
#include "commands/eval/declarations.hpp"
#include "commands/eval/eval_call.hpp"
#include "plumewise/agents/evals/artifacts/run_directory.hpp"
#include "plumewise/agents/evals/run/rescore.hpp"
#include "plumewise/cli/json_boundary/cli_error.hpp"
#include "plumewise/cli/output/format_selection.hpp"
#include "plumewise/cli/output/line_printer.hpp"
#include "plumewise/cli/output/terminal_run_voice.hpp"

namespace plumewise::cli::eval {

namespace evals = agents::evals;

void eval_score_command(const EvalScoreOptions& options) {
    const output::OutputFormat format = output::resolve_eval_output_format(options.format, options.json);
    const std::unique_ptr<foundation::progress::RunVoice> voice = output::make_run_voice(format == output::OutputFormat::Json);
    const evals::run::RescoreResult result = eval_call([&] { return evals::run::rescore_run(options.run_dir, *voice); });
    const evals::artifacts::SummaryResult& summary = result.summary;
    if (format == output::OutputFormat::Json) {
        output::print_line(eval_call([&] { return evals::artifacts::summary_to_json(summary); }));
    } else {
        output::print_line("Re-scoring complete");
        output::print_line(std::string("\n  result: ") + (summary.suite_pass ? "PASSED" : "FAILED"));
        output::print_line("  cases: " + std::to_string(summary.passed) + "/" + std::to_string(summary.total_cases) + " passed");
        // Only the text output adds this count; the JSON branch prints the summary alone.
        if (!result.unmeasured.empty()) {
            output::print_line("  unscored: " + std::to_string(result.unmeasured.size()) + " case(s) produced no measurement");
        }
    }
    // rescore_failure weighs the result against no_fail and gives a message only when the command
    // has to fail; that message becomes the error.
    if (const auto failure = evals::run::rescore_failure(result, options.no_fail)) throw json_boundary::CliError::config(*failure);
}

}  // namespace plumewise::cli::eval
