#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/agents/skillopt/config/suite_splits.hpp"
#include "plumewise/agents/skillopt/state/runtime_state.hpp"
#include "plumewise/agents/skillopt/training/trainer.hpp"

namespace plumewise::agents::skillopt::training {

/// The train cases in the order epoch `epoch` visits them: a fixed linear congruential shuffle,
/// so the same epoch and split give the same order, also in a resumed run.
std::vector<EvalCase> epoch_order(std::span<const EvalCase> train, std::uint32_t epoch);

/// The protected region of `text`: between the end of the first BEGIN marker (the text's end
/// without one) and the first END marker (the text's end without one); empty when END comes first.
std::string protected_region(std::string_view text);

/// `text` with its protected region replaced, when it holds both markers; else `text`.
std::string with_protected_region(std::string_view text, std::string_view region);

/// Epochs `start_epoch` to n_epochs - 1 under the state's configuration, epoch `start_epoch` from
/// step `start_step`: steps over batches of the shuffled train cases, each followed by a save of
/// the state naming the next step, then the slow update of the protected region, the strategy
/// revision and a save naming the next epoch. Throws config::TextgradError.
void run_epoch(Trainer& trainer, const config::SuiteSplits& splits, state::RuntimeState& state,
               std::uint32_t start_epoch, std::uint32_t start_step);

/// The mean score of the artifact's text on the test cases; `fallback` without test cases.
double evaluate_test_split(Trainer& trainer, const config::RunConfig& config, std::span<const EvalCase> test,
                           double fallback);

}  // namespace plumewise::agents::skillopt::training
