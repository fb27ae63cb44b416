#pragma once

// The run of a planned suite, once the pre-flight has built its request.

#include <iosfwd>

#include "plumewise/agents/evals/run/suite_run.hpp"
#include "plumewise/agents/evals/runner/trial_runner.hpp"

namespace plumewise::agents::evals::run {

/// Every runtime of `request` on every case. Progress lines and the warnings of artifacts not
/// written go to `progress` when given; with `judge` each runtime is judged and its summary read
/// back. Throws errors::EvalError SuiteRun for what ends the run.
SuiteRunResult run_planned_suite(const SuiteRunRequest& request, const runner::EvalRunner& runner,
                                 std::ostream* progress, const JudgeStep& judge);

}  // namespace plumewise::agents::evals::run
