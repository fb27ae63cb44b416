#pragma once

#include <vector>

#include "plumewise/agents/evals/suite/eval_case.hpp"

namespace plumewise::agents::skillopt::config {

/// A suite's cases divided by their split tags, each list in suite order.
struct SuiteSplits {
    std::vector<evals::suite::EvalCase> train;
    std::vector<evals::suite::EvalCase> selection;
    std::vector<evals::suite::EvalCase> test;
};

/// Puts each case where its first tag that is exactly "train", "selection" or "test" says, a case
/// without one into train. Never drops a case; empty splits are the caller's to refuse.
SuiteSplits split_cases_by_tag(const std::vector<evals::suite::EvalCase>& cases);

}  // namespace plumewise::agents::skillopt::config
