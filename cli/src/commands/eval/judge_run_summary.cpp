/*
 * Formats the totals of a judge run as indented text lines, meant to sit among the lines a command
 * prints around them.
 */
#include "commands/eval/judge_run_summary.hpp"

#include "plumewise/cli/output/line_printer.hpp"
#include "plumewise/foundation/text/join.hpp"

namespace plumewise::cli::eval {

void print_judge_run_summary(const agents::evals::judge::JudgeRunReport& report) {
    output::print_line("  judges: " + foundation::text::join(report.judges, ", "));
    // The escape is a middle dot, giving for example "judged: 12 · cached: 3 · skipped (errored
    // trials): 1 · judge errors: 0".
    output::print_line("  judged: " + std::to_string(report.judged) + " \u00b7 cached: " + std::to_string(report.skipped_cached) +
                       " \u00b7 skipped (errored trials): " + std::to_string(report.skipped_error_trials) +
                       " \u00b7 judge errors: " + std::to_string(report.errors));
    output::print_line("  judge tokens: " + std::to_string(report.tokens.input) + " in / " +
                       std::to_string(report.tokens.output) + " out / " + std::to_string(report.tokens.total) + " total");
}

}  // namespace plumewise::cli::eval
