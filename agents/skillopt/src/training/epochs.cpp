/*
 * Runs the epochs of a training run. In each one the training cases are shuffled and cut into
 * batches, one training step is run per batch, and then the optimizer revises the protected region
 * of the skill and its own strategy. The runtime state travels through these phases by reference:
 * steps add rejected patches to it, the slow update reads and clears them, and it is saved after
 * each step and after each finished epoch. Those saves are the points a resume can start from, so
 * the position has to be moved on before the save.
 */
#include "plumewise/agents/skillopt/training/epochs.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <utility>

#include "plumewise/agents/skillopt/edits/edit.hpp"
#include "plumewise/agents/skillopt/optimizer/prompts.hpp"
#include "plumewise/agents/skillopt/state/epoch_dir.hpp"
#include "plumewise/agents/skillopt/state/run_directory.hpp"
#include "plumewise/agents/skillopt/training/training_step.hpp"

namespace plumewise::agents::skillopt::training {

namespace {

using config::SlowUpdateMode;
using optimizer::CallKind;

constexpr std::uint64_t kMultiplier = 6364136223846793005ULL;
constexpr std::uint64_t kIncrement = 1442695040888963407ULL;

void save(const state::RuntimeState& state, const std::filesystem::path& run_dir) {
    with_io_errors([&] { state.save(run_dir); });
}

// Runs the rest of the epoch from first_step. If a run stopped after the last step but before the
// epoch's revisions, first_step equals the step count, the loop does nothing and run_epoch goes
// straight on to the revisions.
void run_steps(Trainer& trainer, const config::SuiteSplits& splits, state::RuntimeState& state,
               std::uint32_t first_step) {
    const config::RunConfig& config = state.config;
    // Rebuilt from the epoch number alone, so a resume in mid-epoch cuts the same batches as long
    // as the training split is unchanged.
    const std::vector<EvalCase> order = epoch_order(splits.train, state.epoch);
    const std::uint64_t n = order.size();
    // In 64 bits: 65536 × 65536 must not wrap to a batch of nothing.
    const std::uint64_t batch = std::max<std::uint64_t>(std::uint64_t{config.batch_size} * config.accumulation, 1);
    // Rounds up so that a short last batch is kept: 10 cases in batches of 4 give (10 + 3) / 4 = 3
    // steps, over cases 0-3, 4-7 and 8-9. With no cases there are no steps, and the modulo by n
    // below is not reached.
    const std::uint64_t steps = n == 0 ? 0 : (n + batch - 1) / batch;
    // The feedback lives in memory only: empty at the first step of every epoch and every resume.
    std::string feedback;
    for (std::uint64_t step = first_step; step < steps; ++step) {
        state.step_in_epoch = static_cast<std::uint32_t>(step);
        const std::uint64_t begin = (step * batch) % n;
        const std::span<const EvalCase> cases(order.begin() + static_cast<std::ptrdiff_t>(begin),
                                              order.begin() + static_cast<std::ptrdiff_t>(std::min(begin + batch, n)));
        const StepInput input{cases, splits.selection, state.optimizer_strategy, std::move(feedback)};
        const StepOutcome outcome = run_training_step(trainer, input, config, state);
        feedback = optimizer::skip_feedback_text(outcome.skipped);
        // Printed before global_step moves on, hence the + 1. The total counts the steps of the
        // whole run, not of this epoch: 3 steps and 4 epochs give 12.
        trainer.voice.step_done(step_progress_line(outcome, std::uint64_t{state.global_step} + 1, steps * config.n_epochs,
                                                   std::uint64_t{state.epoch} + 1));
        ++state.global_step;
        // The saved position names the next step, so a resume continues rather than repeats.
        state.step_in_epoch = static_cast<std::uint32_t>(step + 1);
        save(state, trainer.run_dir);
    }
}

// Asks the optimizer for a new protected region, based on the patches rejected so far. Gated mode
// keeps the new text only if it beats the best score by more than gate_epsilon; the other mode
// keeps it unscored.
void slow_update(Trainer& trainer, const config::SuiteSplits& splits, state::RuntimeState& state) {
    const config::RunConfig& config = state.config;
    const std::string text = trainer.artifact.text();
    const auto reply = optimizer::run_optimizer_prompt(
        trainer.optimizer, {CallKind::ProtectedRegion, config.optimizer_agent, config.optimizer_model,
                            optimizer::protected_region_prompt(protected_region(text), state.rejected_edit_buffer,
                                                               config.protected_soft_cap_chars)});
    // Cleared only once the prompt has used the patches, so the next epoch starts collecting
    // afresh. This happens even if the reply holds no region.
    state.rejected_edit_buffer.clear();
    const std::filesystem::path folder = with_io_errors([&] { return state::epoch_dir(trainer.run_dir, state.epoch); });
    const std::optional<std::string> region = optimizer::string_member(reply, "protected_region");
    if (!region) {
        // Without a region the skill stays as it is, and the epoch's record gets no verdict and an
        // empty mode.
        with_io_errors([&] { state::write_slow_update_json(folder, std::nullopt, ""); });
        return;
    }
    trainer.artifact.set_text(with_protected_region(text, *region));
    bool accepted = true;
    if (config.slow_update_mode == SlowUpdateMode::Gated) {
        double score = 0;
        try {
            score = score_cases(trainer.artifact, trainer.runner, trainer.scorer, config, splits.selection);
        } catch (...) {
            // The artifact is shared with the rest of the run, so a scoring failure must not leave
            // the unproven text in it.
            trainer.artifact.set_text(text);
            throw;
        }
        accepted = score > state.best_score + config.gate_epsilon;
        if (!accepted) trainer.artifact.set_text(text);
    }
    with_io_errors([&] {
        // What the run accepted must outlive it: export and resume read the best file.
        if (accepted) state::write_best_file(trainer.run_dir, config.artifact_stem, trainer.artifact.text());
        state::write_slow_update_json(folder, accepted,
                                      config.slow_update_mode == SlowUpdateMode::Gated ? "Gated" : "ForceAccept");
    });
}

void meta_strategy(Trainer& trainer, state::RuntimeState& state) {
    const config::RunConfig& config = state.config;
    const auto reply = optimizer::run_optimizer_prompt(
        trainer.optimizer, {CallKind::Strategy, config.optimizer_agent, config.optimizer_model,
                            optimizer::meta_strategy_prompt(trainer.prompts.system_prompt, state.optimizer_strategy)});
    const std::optional<std::string> strategy = optimizer::string_member(reply, "strategy");
    with_io_errors([&] {
        const std::filesystem::path folder = state::epoch_dir(trainer.run_dir, state.epoch);
        // Recorded even when the reply has no strategy. It comes before the state changes, so a
        // failed write leaves the old strategy in place.
        state::write_meta_skill_json(folder, state.epoch, strategy);
    });
    if (strategy) state.optimizer_strategy = *strategy;
    // The prompts hold their own copy of the strategy, which has to follow the one saved in the
    // state.
    trainer.prompts.strategy = state.optimizer_strategy;
}

}  // namespace

// Shuffles from the back, swapping each place with one at or before it, using a generator seeded
// by the epoch only. The same epoch and cases therefore give the same order in any process, which
// a resume relies on.
std::vector<EvalCase> epoch_order(std::span<const EvalCase> train, std::uint32_t epoch) {
    std::vector<EvalCase> order(train.begin(), train.end());
    if (order.size() < 2) return order;
    std::uint64_t s = (std::uint64_t{epoch} + 1) * kMultiplier + kIncrement;
    for (std::uint64_t i = order.size(); i >= 2; --i) {
        s = s * kMultiplier + kIncrement;
        // Unsigned arithmetic wraps, as the generator needs. The shift drops the low bits, which
        // repeat with short periods in a generator of this kind.
        std::swap(order[i - 1], order[(s >> 33) % i]);
    }
    return order;
}

// Returns the text between the first begin marker and the first end marker. Without a begin
// marker, or with the end marker ahead of it, the result is empty; without an end marker it runs
// to the end of the text.
std::string protected_region(std::string_view text) {
    const std::size_t begin = text.find(edits::kProtectedBegin);
    const std::size_t start = begin == std::string_view::npos ? text.size() : begin + edits::kProtectedBegin.size();
    const std::size_t found_end = text.find(edits::kProtectedEnd);
    const std::size_t end = found_end == std::string_view::npos ? text.size() : found_end;
    return end < start ? std::string() : std::string(text.substr(start, end - start));
}

std::string with_protected_region(std::string_view text, std::string_view region) {
    const std::size_t begin = text.find(edits::kProtectedBegin);
    const std::size_t end = text.find(edits::kProtectedEnd);
    // With either marker missing there is no place for the region, so the text comes back
    // unchanged.
    if (begin == std::string_view::npos || end == std::string_view::npos) return std::string(text);
    std::string revised(text.substr(0, begin));
    revised.append(edits::kProtectedBegin).append(region).append(edits::kProtectedEnd);
    revised.append(text.substr(end + edits::kProtectedEnd.size()));
    return revised;
}

void run_epoch(Trainer& trainer, const config::SuiteSplits& splits, state::RuntimeState& state,
               std::uint32_t start_epoch, std::uint32_t start_step) {
    for (std::uint64_t epoch = start_epoch; epoch < state.config.n_epochs; ++epoch) {
        state.epoch = static_cast<std::uint32_t>(epoch);
        // Only the first epoch of this call may start part way through; later ones begin at step
        // 0.
        run_steps(trainer, splits, state, epoch == start_epoch ? start_step : 0);
        slow_update(trainer, splits, state);
        meta_strategy(trainer, state);
        // Named as the next epoch's start: a resume never repeats a finished epoch's revisions.
        state.epoch = static_cast<std::uint32_t>(epoch + 1);
        state.step_in_epoch = 0;
        save(state, trainer.run_dir);
        trainer.voice.step_done(fmt::format("epoch {}/{} done: best selection score {:.2f}", epoch + 1,
                                            state.config.n_epochs, state.best_score));
    }
}

double evaluate_test_split(Trainer& trainer, const config::RunConfig& config, std::span<const EvalCase> test,
                           double fallback) {
    // With no test cases the caller's score stands in, and no trial is run.
    if (test.empty()) return fallback;
    return score_cases(trainer.artifact, trainer.runner, trainer.scorer, config, test);
}

}  // namespace plumewise::agents::skillopt::training
