#pragma once

// The `eval` group: evaluation runs, judging, reports and scorecards. Each handler turns the
// validated arguments into the command's options record and hands it to the command's body.

#include <memory>

#include "commands/eval/options.hpp"
#include "plumewise/framework/app/app_builder.hpp"

namespace plumewise::cli::eval {

// The bodies, one per command.
void eval_validate_command(const EvalValidateOptions& options);
void eval_run_command(const EvalRunOptions& options);
void eval_judge_command(const EvalJudgeOptions& options);
void eval_report_command(const EvalReportOptions& options);
void eval_score_command(const EvalScoreOptions& options);
void eval_scorecard_command(const EvalScorecardOptions& options);

/// Registers the six commands under the already declared group `eval`.
void declare_commands(framework::app::AppBuilder& builder, const std::shared_ptr<context::CliContext>& context);

}  // namespace plumewise::cli::eval

