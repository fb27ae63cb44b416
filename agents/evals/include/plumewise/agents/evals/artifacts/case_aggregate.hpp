#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/agents/evals/artifacts/artifact_records.hpp"

namespace plumewise::agents::evals::artifacts {

/// A case's trials folded into its aggregate. Trials per case of 0 count as 1; the trials that
/// count are that number less the errored and the judge-excluded ones (never below 0), so a trial
/// without a result counts as scored and not passed. With nothing scored the case is in error;
/// otherwise it passes when the pass rate reaches `pass_threshold` (never when that is NaN).
CaseTrialsResult aggregate_case_trials(std::string id, std::vector<TrialResult> trials, std::uint32_t trials_per_case,
                                       double pass_threshold);

/// Puts the aggregate's verdict, counts and trials into the case's summary entry; with
/// `judge_fields` also its judge-excluded count and judge scores.
void apply_case_aggregate(CaseSummary& summary, CaseTrialsResult aggregate, bool judge_fields);

/// The newest of `judgments` (appended in order, so the last) whose `judge` is `judge_name`.
template <class Judgment>
const Judgment* find_latest_judgment(const std::vector<Judgment>& judgments, std::string_view judge_name) {
    for (auto it = judgments.rbegin(); it != judgments.rend(); ++it)
        if (it->judge == judge_name) return &*it;
    return nullptr;
}

}  // namespace plumewise::agents::evals::artifacts
