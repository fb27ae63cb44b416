#pragma once

// Deciding a trial's checks on its trace text and working folder, and folding the results into a
// verdict or a gate score. Evaluation never fails and changes nothing: a trace line that does not
// decode is skipped (it is still searched as text), and a path whose metadata cannot be read does
// not exist.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "plumewise/agents/evals/artifacts/artifact_records.hpp"
#include "plumewise/agents/evals/evaluation/check_selection.hpp"
#include "plumewise/agents/evals/evaluation/gate_metric.hpp"

namespace plumewise::agents::evals::evaluation {

using artifacts::CheckResult;

/// The skill-invocation messages of `results` that name the skill document at `shown` made to
/// name `moved` instead: the trial's folder was kept elsewhere, and the place it ran in is gone.
void rename_document_in_messages(std::vector<CheckResult>& results, std::string_view shown, std::string_view moved);

/// One result per check, in the order of `checks`. `trace_text` is a trial's trace.jsonl.
std::vector<CheckResult> evaluate_checks(std::span<const CheckDefinition> checks, std::string_view trace_text,
                                         const std::filesystem::path& working_dir,
                                         const ObservabilityContext& context);

/// The lines of `trace_text` that decode as a `tool_use` or `raw_json` record.
std::uint64_t count_tool_calls(std::string_view trace_text);

/// True when every required, observable result passed; a required result that could not be
/// observed never fails a trial.
bool all_required_checks_pass(std::span<const CheckResult> results);

/// A score in [0, 1]; 1.0 when no result is required. Soft counts an unobservable required result
/// as failed.
double trial_gate_score(std::span<const CheckResult> results, const GateMetric& metric);

/// The mean gate score over trials, each given by its results; 0 for no trial.
double mean_trial_score(std::span<const std::vector<CheckResult>> trials, const GateMetric& metric);

/// The checks of an optimisation run, scored on each rollout with the neutral context, so no
/// result is ever unobservable.
class CheckScorer {
public:
    explicit CheckScorer(std::vector<CheckDefinition> checks) : checks_(std::move(checks)) {}

    std::vector<CheckResult> score(std::string_view trace_text, const std::filesystem::path& working_dir) const;

private:
    std::vector<CheckDefinition> checks_;
};

}  // namespace plumewise::agents::evals::evaluation
