#include "commands/eval/judging.hpp"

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

}  // namespace plumewise::cli::eval
