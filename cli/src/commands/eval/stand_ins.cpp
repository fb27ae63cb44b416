// The bodies of the `eval` commands not built yet: each fails as unavailable until its subsystem
// takes the options record.

#include "commands/common/unavailable_body.hpp"
#include "commands/eval/declarations.hpp"

namespace plumewise::cli::eval {

void eval_validate_command(const EvalValidateOptions&) { unavailable_body("eval validate")(); }
void eval_run_command(const EvalRunOptions&) { unavailable_body("eval run")(); }
void eval_judge_command(const EvalJudgeOptions&) { unavailable_body("eval judge")(); }
void eval_score_command(const EvalScoreOptions&) { unavailable_body("eval score")(); }

}  // namespace plumewise::cli::eval
