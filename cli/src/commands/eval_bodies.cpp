// The bodies of the `eval` commands. Evaluations and scorecards are not part of this build yet:
// each body fails as unavailable until its subsystem takes the options record.

#include "plumewise/cli/commands/eval_commands.hpp"
#include "plumewise/cli/commands/unavailable_body.hpp"

namespace plumewise::cli {

CommandBody eval_validate_command(EvalValidateOptions) { return unavailable_body("eval validate"); }
CommandBody eval_run_command(EvalRunOptions) { return unavailable_body("eval run"); }
CommandBody eval_judge_command(EvalJudgeOptions) { return unavailable_body("eval judge"); }
CommandBody eval_report_command(EvalReportOptions) { return unavailable_body("eval report"); }
CommandBody eval_score_command(EvalScoreOptions) { return unavailable_body("eval score"); }
CommandBody eval_scorecard_main_body(EvalScorecardOptions) { return unavailable_body("eval scorecard"); }

}  // namespace plumewise::cli
