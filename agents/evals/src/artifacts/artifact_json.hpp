#pragma once

#include <nlohmann/json.hpp>

#include "plumewise/agents/evals/artifacts/artifact_records.hpp"

namespace plumewise::agents::evals::artifacts {

// The JSON form of each record: written in table order, read strictly. The writers throw
// foundation::text::SerializeError for a path that is not UTF-8; the readers throw JsonReadError.

nlohmann::ordered_json to_json(const TrialResult& result);
nlohmann::ordered_json to_json(const CaseTrialsResult& aggregate);
nlohmann::ordered_json to_json(const SummaryResult& summary);

TrialResult read_trial_result(const nlohmann::json& value);
SummaryResult read_summary(const nlohmann::json& value);

}  // namespace plumewise::agents::evals::artifacts
