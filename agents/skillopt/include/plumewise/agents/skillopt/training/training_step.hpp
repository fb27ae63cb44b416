#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/agents/skillopt/config/run_config.hpp"
#include "plumewise/agents/skillopt/edits/edit.hpp"
#include "plumewise/agents/skillopt/optimizer/prompts.hpp"
#include "plumewise/agents/skillopt/state/runtime_state.hpp"
#include "plumewise/agents/skillopt/training/trainer.hpp"

namespace plumewise::agents::skillopt::training {

/// The cases and texts of one step.
struct StepInput {
    std::span<const EvalCase> batch;
    std::span<const EvalCase> selection;
    /// The state's strategy when the step began.
    std::string strategy;
    /// Built from the previous step's skipped edits; empty when there were none.
    std::string skip_feedback;
};

/// How one step ended.
struct StepOutcome {
    /// The edits that could not be applied.
    std::vector<optimizer::SkippedEdit> skipped;
    bool accepted = false;
    /// No edit changed the text, so the gate did not run.
    bool no_edit = false;
    /// The candidate's selection score; none without an edit.
    std::optional<double> score;
    /// The best selection score when the step began.
    double best_before = 0;
};

/// One training step: rollouts of the batch, one proposal per rollout, merged into one ranked
/// patch, at most the epoch's budget of its edits applied, and the gate on the selection cases.
/// Writes the step's files and history record; changes the state's scores or rejected patches
/// only. Throws config::TextgradError; the artifact's text is put back before an error leaves
/// the gate.
StepOutcome run_training_step(Trainer& trainer, const StepInput& input, const config::RunConfig& config,
                              state::RuntimeState& state);

/// The line a terminal shows when a step ends: "step 3/12 (epoch 1): accepted, selection score
/// 0.75 → 1.00"; `step` and `epoch` count from 1.
std::string step_progress_line(const StepOutcome& outcome, std::uint64_t step, std::uint64_t total_steps,
                               std::uint64_t epoch);

/// SHA-256 of the text, 64 lower-case hexadecimal digits.
std::string skill_hash(std::string_view text);

/// max(1, round(lr_0 × 0.5 × (cos(π × epoch / n_epochs) + 1))), halves away from zero.
std::uint64_t edit_budget(const config::RunConfig& config, std::uint32_t epoch);

/// Highest impact first; equal impacts, and any impact that is not a number, keep their order.
edits::Patch rank_patch(edits::Patch patch);

/// The edits of `patches` merged pairwise at least: groups of `aggregate_group_size` (2 for 1, which
/// would never end), each group of two or more asked of the optimizer, until one patch is left.
edits::Patch merge_patches(Trainer& trainer, const config::RunConfig& config, std::vector<edits::Patch> patches);

}  // namespace plumewise::agents::skillopt::training
