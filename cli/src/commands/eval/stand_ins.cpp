// The bodies of the `eval` commands not built yet: each fails as unavailable until its subsystem
// takes the options record.

#include "commands/common/unavailable_body.hpp"
#include "commands/eval/declarations.hpp"

namespace plumewise::cli::eval {

void eval_scorecard_command(const EvalScorecardOptions&) { unavailable_body("eval scorecard")(); }

}  // namespace plumewise::cli::eval
