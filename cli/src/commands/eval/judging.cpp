#include "commands/eval/judging.hpp"

#include "commands/eval/judge_run_summary.hpp"
#include "plumewise/cli/json_boundary/cli_error.hpp"

namespace plumewise::cli::eval {

namespace judge = agents::evals::judge;

judge::JudgeRunReport run_judges(const std::filesystem::path& run_dir,
                                 const std::vector<agents::evals::suite::EvalCase>& cases,
                                 judge::JudgeRunOptions options) {
    options.transport_retries = 3;
    options.transport_backoff = std::chrono::milliseconds(1000);
    try {
        return judge::judge_run(run_dir, cases, options);
    } catch (const judge::JudgeRunError& failure) {
        throw CliError::config(failure.what());
    }
}

void print_judge_summary(const judge::JudgeRunReport& report) {
    print_judge_run_summary(JudgeRunReport{.judges = report.judges,
                                           .judged = report.judged,
                                           .skipped_cached = report.skipped_cached,
                                           .skipped_error_trials = report.skipped_error_trials,
                                           .errors = report.errors,
                                           .input_tokens = report.tokens.input,
                                           .output_tokens = report.tokens.output,
                                           .total_tokens = report.tokens.total});
}

}  // namespace plumewise::cli::eval
