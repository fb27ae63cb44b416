#pragma once

#include <nlohmann/json.hpp>

#include "plumewise/agents/skillopt/config/run_config.hpp"

namespace plumewise::agents::skillopt::config {

/// The record as the run state holds it: all 19 keys in field order, absent values as null.
nlohmann::ordered_json run_config_to_json(const RunConfig& config);

/// Reads the record strictly (foundation::json): required keys, typed values, no key twice;
/// unknown keys pass, absent or null optional values are none, an absent `isolate` is true.
/// Throws foundation::json::JsonReadError.
RunConfig run_config_from_json(const nlohmann::json& value);

/// "Hard", "Soft" or {"Mixed": {"hard_weight": w}}.
nlohmann::ordered_json gate_metric_to_json(const evals::evaluation::GateMetric& metric);
evals::evaluation::GateMetric gate_metric_from_json(const nlohmann::json& value);

}  // namespace plumewise::agents::skillopt::config
