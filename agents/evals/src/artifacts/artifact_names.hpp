#pragma once

#include "plumewise/agents/evals/artifacts/artifact_records.hpp"
#include "plumewise/framework/json/json_record.hpp"

namespace plumewise::agents::evals::artifacts {

/// The words the files use for each enumeration, in declaration order.
const framework::json_input::EnumNames<TrialStatus>& status_names();
const framework::json_input::EnumNames<IsolationLevel>& isolation_names();

}  // namespace plumewise::agents::evals::artifacts
