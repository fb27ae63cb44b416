#include <fmt/format.h>

#include <system_error>

#include "commands/common/leftover_scratch.hpp"
#include "commands/eval/declarations.hpp"
#include "commands/eval/eval_call.hpp"
#include "commands/eval/judging.hpp"
#include "plumewise/agents/evals/run/finished_run.hpp"
#include "plumewise/agents/evals/settings/eval_settings.hpp"
#include "plumewise/agents/evals/suite/cases_csv.hpp"
#include "plumewise/cli/json_boundary/cli_error.hpp"
#include "plumewise/cli/output/format_selection.hpp"
#include "plumewise/cli/output/line_printer.hpp"
#include "plumewise/core/manifest/project_location.hpp"

namespace plumewise::cli::eval {

namespace {

namespace fs = std::filesystem;
namespace evals = agents::evals;

constexpr std::int64_t kMaxJudgeParallel = 1000;

void check_judge_options(const EvalJudgeOptions& options) {
    std::error_code error;
    if (!fs::exists(fs::symlink_status(options.run_dir, error))) {
        throw json_boundary::CliError::config("EVAL_ARTIFACTS_CORRUPT: Run directory does not exist: " + options.run_dir.string());
    }
    if (options.judge_parallel && (*options.judge_parallel < 1 || *options.judge_parallel > kMaxJudgeParallel)) {
        throw json_boundary::CliError::config(fmt::format(
            "EVAL_JUDGE_PARALLEL_INVALID: --judge-parallel must be between 1 and 1000, got {}", *options.judge_parallel));
    }
    if (options.checks && !fs::exists(*options.checks, error)) {
        throw json_boundary::CliError::config("EVAL_CONFIG_MISSING: checks file '" + *options.checks + "' does not exist");
    }
}

/// The suite the run was made from: the prompts of the project it recorded, or of one above.
std::vector<evals::suite::EvalCase> recorded_suite(const evals::artifacts::SummaryResult& summary) {
    const fs::path& root = summary.skill_project_root;
    const core::manifest::ProjectLocation found = core::manifest::locate_project(
        root, "EVAL_CONFIG_MISSING: no skill-project.toml under '" + root.string() +
                  "', the skill project this run recorded; judging needs the prompts.csv the run was made from");
    return eval_call([&] {
        return evals::suite::parse_cases_csv(evals::settings::load_eval_config(found.manifest.path, found.root).prompts_path);
    });
}

}  // namespace

void eval_judge_command(const EvalJudgeOptions& options) {
    const output::OutputFormat format = output::resolve_eval_output_format(options.format, options.json);
    check_judge_options(options);
    remove_leftover_scratch_folders();
    const evals::artifacts::SummaryResult summary =
        eval_call([&] { return evals::run::read_finished_run(options.run_dir, "judge"); });
    const std::vector<evals::suite::EvalCase> cases = recorded_suite(summary);
    evals::judge::JudgeRunOptions judge_options{.checks = options.checks ? std::optional<fs::path>(*options.checks)
                                                                         : std::nullopt,
                                                .judge_model = options.judge_model,
                                                .rejudge = options.rejudge};
    if (options.ci) judge_options.ci_threshold = summary.pass_threshold.value_or(1.0);
    if (options.judge_parallel) judge_options.judge_parallel = static_cast<std::uint32_t>(*options.judge_parallel);
    const evals::judge::JudgeRunReport report = run_judges(options.run_dir, cases, judge_options);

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
    if (report.errors > 0) {
        print_judge_failures(report);
        throw json_boundary::CliError::config(fmt::format(
            "EVAL_JUDGE_ERRORS: {} judgment(s) failed; see judgments.json under {} for the recorded attempts",
            report.errors, options.run_dir.string()));
    }
    if (!report.suite_pass && !options.no_fail) throw json_boundary::CliError::config("Eval suite failed after judging");
}

}  // namespace plumewise::cli::eval
