#pragma once

// What `eval judge` and `eval run --judge` share: the judge run's failures as the commands' own,
// and the lines its summary prints.

#include <filesystem>
#include <vector>

#include "plumewise/agents/evals/judge/judge_run.hpp"
#include "plumewise/agents/evals/suite/eval_case.hpp"

namespace plumewise::cli::eval {

/// The judge run with its transport retries (3, from one second); JudgeRunError as CliError Config.
agents::evals::judge::JudgeRunReport run_judges(const std::filesystem::path& run_dir,
                                                const std::vector<agents::evals::suite::EvalCase>& cases,
                                                agents::evals::judge::JudgeRunOptions options);

/// The three judge summary lines of `report`.
void print_judge_summary(const agents::evals::judge::JudgeRunReport& report);

}  // namespace plumewise::cli::eval
