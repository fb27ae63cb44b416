#include <filesystem>
#include <string>
#include <system_error>

#include "commands/eval/declarations.hpp"
#include "plumewise/agents/evals/artifacts/artifact_error.hpp"
#include "plumewise/agents/evals/artifacts/run_directory.hpp"
#include "plumewise/cli/json_boundary/cli_error.hpp"
#include "plumewise/cli/output/format_selection.hpp"
#include "plumewise/cli/output/line_printer.hpp"

namespace plumewise::cli::eval {

namespace {

namespace fs = std::filesystem;
namespace artifacts = agents::evals::artifacts;

std::string corrupt(const std::string& detail) { return "EVAL_ARTIFACTS_CORRUPT: " + detail; }

artifacts::SummaryResult read_reported_summary(const fs::path& run_dir) {
    std::error_code error;
    if (!fs::exists(fs::symlink_status(run_dir, error))) {
        throw json_boundary::CliError::config(corrupt("Run directory does not exist: " + run_dir.string()));
    }
    artifacts::SummaryResult summary;
    try {
        summary = artifacts::read_summary_json(run_dir);
    } catch (const artifacts::ArtifactError& failure) {
        throw json_boundary::CliError::config(corrupt(std::string("Failed to read summary.json: ") + failure.what()));
    }
    if (summary.total_cases == 0 && summary.cases.empty()) {
        throw json_boundary::CliError::config("EVAL_EMPTY_SUITE: summary.json in '" + run_dir.string() +
                                              "' contains zero cases \u2014 nothing to report");
    }
    return summary;
}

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
    const artifacts::SummaryResult summary = read_reported_summary(options.run_dir);
    if (format == output::OutputFormat::Json) {
        try {
            output::print_line(artifacts::summary_to_json(summary));
        } catch (const artifacts::ArtifactError& failure) {
            throw json_boundary::CliError::config(failure.what());
        }
        return;
    }
    print_report_table(options.run_dir, summary);
}

}  // namespace plumewise::cli::eval
