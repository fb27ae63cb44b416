/*
 * Carries out one training step: run the skill on a batch, have the optimizer propose edits for
 * each rollout, merge and rank them, apply as many as the epoch's budget allows, and test the
 * result on the selection cases. The artifact holds the text of the step's start until the gate
 * tries the candidate, and afterwards it holds whichever text won. The state's scores and rejected
 * patches change only in the gate, while its epoch and step counters are left to the caller. The
 * step's files are written last, so they record the decision and the text that came out of it.
 */
#include "plumewise/agents/skillopt/training/training_step.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "plumewise/agents/evals/evaluation/check_evaluation.hpp"
#include "plumewise/agents/skillopt/edits/apply_edit.hpp"
#include "plumewise/agents/skillopt/edits/edit_json.hpp"
#include "plumewise/agents/skillopt/state/json_file.hpp"
#include "plumewise/agents/skillopt/state/run_directory.hpp"
#include "plumewise/foundation/crypto/sha256.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::agents::skillopt::training {

namespace fs = std::filesystem;
using edits::Patch;
using optimizer::CallKind;
using optimizer::Rollout;
using optimizer::SkippedEdit;

std::string skill_hash(std::string_view text) { return foundation::crypto::sha256_hex(text); }

// Shrinks the number of edits per step along half a cosine wave, from lr_0 in epoch 0 towards
// zero. With lr_0 = 8 and 4 epochs the values 8, 6.83, 4 and 1.17 round to 8, 7, 4 and 1. The
// result is at least 1, so a late epoch can still change the skill.
std::uint64_t edit_budget(const config::RunConfig& config, std::uint32_t epoch) {
    const double phase = std::numbers::pi * static_cast<double>(epoch) / static_cast<double>(config.n_epochs);
    const double rounded = std::round(static_cast<double>(config.lr_0) * 0.5 * (std::cos(phase) + 1));
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t budget = 0;
    // The bound is 2^64, the first double past the range. Casting such a value to the integer type
    // would be undefined, so it is capped instead.
    if (rounded >= 18446744073709551616.0) budget = kMax;
    else if (rounded >= 0) budget = static_cast<std::uint64_t>(rounded);  // NaN fails both tests
    return std::max<std::uint64_t>(budget, 1);
}

// Puts the highest impact first, because choose_edits works from the front and stops at the
// budget. Impacts 0.2, 0.9, 0.9 become 0.9, 0.9, 0.2, with the two equal edits still in their
// first order.
Patch rank_patch(Patch patch) {
    // An insertion sort moves an edit left only past a strictly lower impact, so it is stable and
    // never needs an order among impacts that are not numbers.
    for (std::size_t at = 1; at < patch.size(); ++at) {
        for (std::size_t i = at; i > 0 && patch[i].impact > patch[i - 1].impact; --i) std::swap(patch[i], patch[i - 1]);
    }
    return patch;
}

namespace {

optimizer::OptimizerCall optimizer_call(const config::RunConfig& config, CallKind kind, std::string prompt) {
    return {kind, config.optimizer_agent, config.optimizer_model, std::move(prompt)};
}

// Runs one trial per case, in batch order, with the skill as it stood when the step began.
std::vector<Rollout> run_rollouts(Trainer& trainer, const config::RunConfig& config, std::span<const EvalCase> batch) {
    std::vector<Rollout> rollouts;
    for (const EvalCase& eval_case : batch) {
        const PreparedTrial trial = prepare_trial_settings(trainer.artifact, config);
        ScoredTrial scored = run_scored_trial(trainer.runner, trainer.scorer, eval_case, trial.settings());
        // Agent output may hold any bytes, but the prompts built from it need text, so it is
        // converted here.
        rollouts.push_back({eval_case.id, foundation::text::to_utf8_lossy(scored.stdout_bytes),
                            std::move(scored.trace_text),
                            evals::evaluation::trial_gate_score(scored.results, config.gate_metric)});
    }
    return rollouts;
}

// Makes one optimizer call per rollout. A reply may yield an empty patch, which stays in the list
// and goes into the merge like the others.
std::vector<Patch> propose_patches(Trainer& trainer, const config::RunConfig& config, const StepInput& input,
                                   const std::vector<Rollout>& rollouts) {
    std::vector<Patch> patches;
    for (const Rollout& rollout : rollouts) {
        const std::string prompt = optimizer::rollout_prompt(trainer.prompts.system_prompt, input.strategy, rollout,
                                                             config.pass_threshold, input.skip_feedback);
        patches.push_back(
            optimizer::parse_edits_reply(trainer.optimizer, optimizer_call(config, CallKind::EditProposal, prompt)));
    }
    return patches;
}

// The outcome of applying a ranked patch. Both lists hold indexes into that patch, and an edit
// beyond the budget appears in neither.
struct Choice {
    std::string candidate;
    std::vector<std::uint64_t> chosen;
    std::vector<SkippedEdit> skipped;
};

// Applies each edit to the result of the ones before it. A failed edit is skipped without using up
// budget: with a budget of 2, if edit 0 fits, edit 1 fails and edit 2 fits, chosen is 0 and 2,
// skipped is 1, and edit 3 is not tried.
Choice choose_edits(const std::string& text, const Patch& ranked, std::uint64_t budget) {
    Choice choice{text, {}, {}};
    for (std::size_t index = 0; index < ranked.size() && choice.chosen.size() < budget; ++index) {
        edits::EditOutcome outcome = edits::apply_edit(choice.candidate, ranked[index]);
        if (auto* applied = std::get_if<std::string>(&outcome)) {
            choice.candidate = std::move(*applied);
            choice.chosen.push_back(index);
        } else {
            choice.skipped.push_back({index, std::get<edits::EditError>(outcome)});
        }
    }
    return choice;
}

struct GateResult {
    double score = 0;
    bool accepted = false;
};

/// Scores the candidate on the selection cases; the artifact holds the candidate when accepted,
/// the text before otherwise, also when the gate fails.
GateResult gate(Trainer& trainer, const config::RunConfig& config, const StepInput& input,
                           const std::string& text_before, const Choice& choice, const Patch& ranked,
                           state::RuntimeState& state) {
    trainer.artifact.set_text(choice.candidate);
    double score = 0;
    try {
        score = score_cases(trainer.artifact, trainer.runner, trainer.scorer, config, input.selection);
    } catch (...) {
        trainer.artifact.set_text(text_before);
        throw;
    }
    // Strictly above the bar; a score that is not a number never is.
    if (score > state.best_score + config.gate_epsilon) {
        state.best_score = state.current_score = score;
        with_io_errors([&] { state::write_best_skill(trainer.run_dir, config.artifact_stem, choice.candidate); });
        return {score, true};
    }
    trainer.artifact.set_text(text_before);
    // The delta is measured from the best score without epsilon, so it can be positive for a
    // rejected patch. The slow update later reads these entries from the buffer.
    if (!ranked.empty()) state.rejected_edit_buffer.push_back({ranked, choice.candidate, score - state.best_score});
    return {score, false};
}

// Writes the step's record as four JSON files. The chosen indexes in update.json point into the
// ranked patch in patch.json, and best_score is the value after the gate has decided.
void write_step_files(const fs::path& folder, const std::vector<Rollout>& rollouts, const Patch& ranked,
                      std::uint64_t budget, const Choice& choice, std::optional<double> score, bool accepted,
                      double best_score, bool no_edit) {
    // Does nothing if the folder exists, so a step run again after a resume can use the same one.
    fs::create_directories(folder);
    nlohmann::json rollout_list = nlohmann::json::array();
    for (const Rollout& rollout : rollouts) rollout_list.push_back({{"case_id", rollout.case_id}, {"score", rollout.score}});
    state::write_json_file(folder / "rollouts.json", rollout_list);
    state::write_json_file(folder / "patch.json", edits::patch_to_json(ranked));
    state::write_json_file(folder / "update.json", nlohmann::json{{"budget", budget},
                                                                  {"chosen", choice.chosen},
                                                                  {"skipped_count", choice.skipped.size()}});
    // The score is null when the step changed nothing and no candidate was tested, which keeps
    // that apart from a real score of 0.
    state::write_json_file(folder / "gate.json", nlohmann::json{{"accepted", accepted},
                                                                {"best_score", best_score},
                                                                {"score", score ? nlohmann::json(*score) : nlohmann::json(nullptr)},
                                                                {"skipped_no_edit", no_edit}});
}

}  // namespace

// Merges in rounds until one patch is left. Five patches in groups of 2 become 3, then 2, then 1,
// at a cost of four optimizer calls. No patches give an empty one, and a single patch is returned
// without a call.
Patch merge_patches(Trainer& trainer, const config::RunConfig& config, std::vector<Patch> patches) {
    // A group of 1 would leave the number of patches the same in each round, and the loop would
    // not end.
    const std::size_t group_size = std::max<std::size_t>(config.aggregate_group_size, 2);
    while (patches.size() >= 2) {
        std::vector<Patch> next;
        for (std::size_t start = 0; start < patches.size(); start += group_size) {
            const std::vector<Patch> group(patches.begin() + static_cast<std::ptrdiff_t>(start),
                                           patches.begin() + static_cast<std::ptrdiff_t>(
                                                                 std::min(start + group_size, patches.size())));
            // A patch left over at the end of a round moves on as it is, as there is nothing to
            // merge it with.
            if (group.size() == 1) {
                next.push_back(group.front());
                continue;
            }
            Patch merged = optimizer::parse_edits_reply(
                trainer.optimizer, optimizer_call(config, CallKind::PatchMerge, optimizer::merge_prompt(group)));
            // An empty merge reply must not lose the proposals, so the group's edits are joined in
            // order instead. Ranking and the budget then thin them out.
            if (merged.empty()) {
                for (const Patch& patch : group) merged.insert(merged.end(), patch.begin(), patch.end());
            }
            next.push_back(std::move(merged));
        }
        patches = std::move(next);
    }
    return patches.empty() ? Patch{} : std::move(patches.front());
}

StepOutcome run_training_step(Trainer& trainer, const StepInput& input, const config::RunConfig& config,
                              state::RuntimeState& state) {
    const double best_before = state.best_score;
    // Copied before the gate replaces the artifact's text; it is the base for the edits and what a
    // rejection puts back.
    const std::string text_before = trainer.artifact.text();
    const std::string hash_before = skill_hash(text_before);

    const std::vector<Rollout> rollouts = run_rollouts(trainer, config, input.batch);
    const Patch ranked = rank_patch(merge_patches(trainer, config, propose_patches(trainer, config, input, rollouts)));
    const std::uint64_t budget = edit_budget(config, state.epoch);
    const Choice choice = choose_edits(text_before, ranked, budget);

    // Compares the texts instead of counting applied edits, so edits that cancel each other out
    // also count as no edit and save the cost of scoring.
    const bool no_edit = choice.candidate == text_before;
    std::optional<double> score;
    bool accepted = false;
    if (!no_edit) {
        const GateResult decision = gate(trainer, config, input, text_before, choice, ranked, state);
        score = decision.score;
        accepted = decision.accepted;
    }

    // Comes after the gate, so hash_after is taken from the text that was kept: it equals
    // hash_before after a rejection. A step without a score records the best score as its
    // candidate score.
    with_io_errors([&] {
        write_step_files(state::step_dir(trainer.run_dir, state.global_step), rollouts, ranked, budget, choice, score,
                         accepted, state.best_score, no_edit);
        state::append_step_record(trainer.run_dir, {.accepted = accepted,
                                                    .epoch = state.epoch,
                                                    .global_step = state.global_step,
                                                    .hash_after = skill_hash(trainer.artifact.text()),
                                                    .hash_before = hash_before,
                                                    .no_edit = no_edit,
                                                    .score_candidate = score.value_or(state.best_score),
                                                    .score_current = state.current_score});
    });
    return {.skipped = choice.skipped, .accepted = accepted, .no_edit = no_edit, .score = score, .best_before = best_before};
}

// A scored step reads like "step 3/12 (epoch 1): accepted, selection score 0.50 → 0.75". The first
// number is the best score before the step, because the state already holds the new one by then.
std::string step_progress_line(const StepOutcome& outcome, std::uint64_t step, std::uint64_t total_steps,
                               std::uint64_t epoch) {
    const std::string head = fmt::format("step {}/{} (epoch {}): ", step, total_steps, epoch);
    if (!outcome.score) return head + fmt::format("skipped, no edit applied; selection score {:.2f}", outcome.best_before);
    return head + fmt::format("{}, selection score {:.2f} \u2192 {:.2f}", outcome.accepted ? "accepted" : "rejected",
                              outcome.best_before, *outcome.score);
}

}  // namespace plumewise::agents::skillopt::training
