#pragma once

// What `eval judge` and `eval run --judge` share: the judge run, its failures as the commands' own.

#include <filesystem>
#include <vector>

#include "commands/eval/judge_run_summary.hpp"
#include "plumewise/agents/evals/judge/judge_run.hpp"
#include "plumewise/agents/evals/suite/eval_case.hpp"

namespace plumewise::cli::eval {

/// The judge run with its transport retries (3, from one second); JudgeRunError as CliError Config.
agents::evals::judge::JudgeRunReport run_judges(const std::filesystem::path& run_dir,
                                                const std::vector<agents::evals::suite::EvalCase>& cases,
                                                agents::evals::judge::JudgeRunOptions options);

}  // namespace plumewise::cli::eval
