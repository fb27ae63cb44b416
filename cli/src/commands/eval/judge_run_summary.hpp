#pragma once

#include "plumewise/agents/evals/judge/judge_run.hpp"

namespace plumewise::cli::eval {

/// Prints the three summary lines of a judge run: judges, counts, tokens.
void print_judge_run_summary(const agents::evals::judge::JudgeRunReport& report);

}  // namespace plumewise::cli::eval
