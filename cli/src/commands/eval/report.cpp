/*
 * Prints the summary of the run in a given folder, as JSON or as a text table. The format is
 * settled before the folder is read, and both the reading and the JSON rendering go through
 * eval_call. A suite that did not pass raises no error here, unlike in the run and score commands:
 * it only shows as FAILED.
 */
#include <filesystem>
#include <string>

#include "commands/eval/declarations.hpp"
#include "commands/eval/eval_call.hpp"
#include "plumewise/agents/evals/artifacts/run_directory.hpp"
#include "plumewise/agents/evals/run/finished_run.hpp"
#include "plumewise/cli/output/format_selection.hpp"
#include "plumewise/cli/output/line_printer.hpp"

namespace plumewise::cli::eval {

namespace {

namespace fs = std::filesystem;
namespace evals = agents::evals;
namespace artifacts = evals::artifacts;

// Either count may be missing on its own: 120 and 30 give " (in=120 out=30)", input alone gives "
// (in=120)", neither gives an empty string. The leading space belongs to the suffix so that the
// caller can append it directly to the case id.
std::string token_suffix(const artifacts::CaseSummary& summary) {
    if (summary.input_tokens && summary.output_tokens) {
        return " (in=" + std::to_string(*summary.input_tokens) + " out=" + std::to_string(*summary.output_tokens) + ")";
    }
    if (summary.input_tokens) return " (in=" + std::to_string(*summary.input_tokens) + ")";
    if (summary.output_tokens) return " (out=" + std::to_string(*summary.output_tokens) + ")";
    return "";
}

void print_report_table(const fs::path& run_dir, const artifacts::SummaryResult& summary) {
    output::print_line("Eval Report");
    output::print_line("  run_dir: " + run_dir.string());
    output::print_line("  agent: " + summary.agent);
    if (summary.model) output::print_line("  model: " + *summary.model);
    // The verdict is the summary's own suite_pass, not derived from the counts on the next line,
    // so the two need not agree.
    output::print_line(std::string("  result: ") + (summary.suite_pass ? "PASSED" : "FAILED"));
    output::print_line("  cases: " + std::to_string(summary.passed) + "/" + std::to_string(summary.total_cases) + " passed");
    if (summary.cases.empty()) return;
    output::print_line("\nCase Results:");
    for (const artifacts::CaseSummary& each : summary.cases) {
        output::print_line("  [" + std::string(artifacts::status_word(each.status)) + "] " + each.id + token_suffix(each));
    }
}

}  // namespace

void eval_report_command(const EvalReportOptions& options) {
    const output::OutputFormat format = output::resolve_eval_output_format(options.format, options.json);
    const artifacts::SummaryResult summary = eval_call([&] { return evals::run::read_reported_run(options.run_dir); });
    if (format == output::OutputFormat::Json) {
        output::print_line(eval_call([&] { return artifacts::summary_to_json(summary); }));
        return;
    }
    print_report_table(options.run_dir, summary);
}

}  // namespace plumewise::cli::eval
