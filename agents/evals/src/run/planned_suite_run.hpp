#pragma once

// The run of a planned suite, once the pre-flight has built its request.

#include "plumewise/agents/evals/run/suite_run.hpp"
#include "plumewise/agents/evals/runner/eval_runner.hpp"
#include "plumewise/foundation/progress/run_voice.hpp"

namespace plumewise::agents::evals::run {

/// What a judged run checks of its judges before its first trial: the preparation of a judge run
/// against the whole suite. Throws judge::JudgeRunError (and the checks file's errors).
void preflight_judges(const SuiteRunRequest& request);

/// Every runtime of `request` on every case. Its account, with the warnings of artifacts not
/// written, is `voice`'s progress, and each case shows a step; with `judge` each runtime is judged
/// and its summary read back; a judging that fails ends the run there, kept in the result's
/// `judge_failure`. Throws errors::EvalError SuiteRun for what ends the run.
SuiteRunResult run_planned_suite(const SuiteRunRequest& request, const runner::EvalRunner& runner,
                                 foundation::progress::RunVoice& voice, const JudgeStep& judge);

}  // namespace plumewise::agents::evals::run
