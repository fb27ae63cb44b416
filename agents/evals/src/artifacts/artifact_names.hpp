#pragma once

#include "plumewise/agents/evals/artifacts/artifact_records.hpp"
#include "plumewise/foundation/json/json_record.hpp"

namespace plumewise::agents::evals::artifacts {

/// The words the files use for each enumeration, in declaration order.
const foundation::json::EnumNames<TrialStatus>& status_names();
const foundation::json::EnumNames<IsolationLevel>& isolation_names();

}  // namespace plumewise::agents::evals::artifacts
