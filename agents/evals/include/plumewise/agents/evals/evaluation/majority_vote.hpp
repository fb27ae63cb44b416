#pragma once

// Scoring cases by several trials each: every check is decided by a strict majority of the trials
// that could observe it.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "plumewise/agents/evals/artifacts/artifact_records.hpp"
#include "plumewise/agents/evals/suite/eval_case.hpp"

namespace plumewise::agents::evals::evaluation {

using artifacts::CheckResult;

/// One result per check position over `trials` (each trial's results; shorter lists are not
/// padded). Passed when more than half of the observable results passed, else "Majority vote
/// failed: <passed>/<n> trials passed"; a position no trial could observe fails "not observable:
/// <first reason>". Required when any trial's result is.
std::vector<CheckResult> fold_checks_by_majority(std::span<const std::vector<CheckResult>> trials, std::uint32_t n);

/// One finished trial of a case, scored while its workspace exists.
using ScoredTrial = std::function<std::vector<CheckResult>(const suite::EvalCase&)>;

/// For each case in order, `n` trials one after another, folded by majority; one list per case.
std::vector<std::vector<CheckResult>> aggregate_checks_by_majority(std::span<const suite::EvalCase> cases,
                                                                   std::uint32_t n, const ScoredTrial& run_trial);

}  // namespace plumewise::agents::evals::evaluation
