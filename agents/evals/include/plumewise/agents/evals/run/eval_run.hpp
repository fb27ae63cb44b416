#pragma once

// `eval run` from what its options gave: the pre-flight, the output folder's leftovers of killed
// runs, then every runtime run and, when asked, judged.

#include <iosfwd>

#include "plumewise/agents/evals/run/suite_plan.hpp"
#include "plumewise/agents/evals/run/suite_run.hpp"
#include "plumewise/agents/evals/runner/trial_runner.hpp"

namespace plumewise::agents::evals::run {

/// Where a run's lines go, and what judges its runtimes.
struct SuiteRunOutput {
    /// Warnings and notices, one line each, written as they come (JSON mode too).
    WarningSink lines;
    /// Progress lines and the warnings of artifacts not written; none in JSON mode.
    std::ostream* progress = nullptr;
    /// Present: each runtime is judged and its summary read back.
    JudgeStep judge;
};

/// Plans the run from `input` (its purpose Run), removes the temporary trial files killed runs
/// left in the output folder (saying so through `output.lines`), then runs the suite. Throws what
/// plan_suite_run throws, then errors::EvalError SuiteRun for what ends the run; a failure inside
/// a trial is that trial's error result.
SuiteRunResult run_eval_suite(const SuitePlanInput& input, const runner::EvalRunner& runner,
                              const SuiteRunOutput& output);

}  // namespace plumewise::agents::evals::run
