#pragma once

// What `eval judge` and `eval run --judge` share: the judge run and its failures' lines.

#include <filesystem>
#include <vector>

#include "commands/eval/judge_run_summary.hpp"
#include "plumewise/agents/evals/judge/judge_run.hpp"
#include "plumewise/agents/evals/suite/eval_case.hpp"

namespace plumewise::cli::eval {

/// The judge run with its transport retries (3, from one second); throws what judge_run throws.
agents::evals::judge::JudgeRunReport run_judges(const std::filesystem::path& run_dir,
                                                const std::vector<agents::evals::suite::EvalCase>& cases,
                                                agents::evals::judge::JudgeRunOptions options,
                                                foundation::progress::RunVoice& voice);

/// Each distinct judge failure of the run, once, as a warning of the run's voice: "judge 'quality':
/// <error> (9 judgment(s))", in the order the report first lists it.
void say_judge_failures(const agents::evals::judge::JudgeRunReport& report, foundation::progress::RunVoice& voice);

}  // namespace plumewise::cli::eval
