#pragma once

// `eval run` from what its options gave: the pre-flight, the output folder's leftovers of killed
// runs, then every runtime run and, when asked, judged.

#include "plumewise/agents/evals/run/suite_plan.hpp"
#include "plumewise/agents/evals/run/suite_run.hpp"
#include "plumewise/agents/evals/runner/eval_runner.hpp"
#include "plumewise/foundation/progress/run_voice.hpp"

namespace plumewise::agents::evals::run {

/// Plans the run from `input` (its purpose Run), checks that the judges can run when it judges,
/// removes the temporary trial files killed runs left in the output folder (a notice), then runs
/// the suite, everything it says said through `voice`; with `judge` each runtime is judged and its
/// summary read back. Throws what plan_suite_run throws, judge::JudgeRunError
/// from the judges' check, then errors::EvalError SuiteRun for what ends the run; a failure inside
/// a trial is that trial's error result, and one of judging is the result's `judge_failure`.
SuiteRunResult run_eval_suite(const SuitePlanInput& input, const runner::EvalRunner& runner,
                              foundation::progress::RunVoice& voice, const JudgeStep& judge = {});

}  // namespace plumewise::agents::evals::run
