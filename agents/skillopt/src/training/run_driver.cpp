/*
 * Sets up a training run, fresh or resumed, and turns its end state into the outcome the caller
 * gets. Both public entries build the same trainer around the skill, the checks and the optimizer
 * client, then pass it to the fresh or the resuming path. Cheap refusals come first, then the
 * optimizer's start check, and only then the baseline or the epochs, which cost agent time. After
 * training, the client's call record decides whether the outcome may be returned at all.
 */
#include "plumewise/agents/skillopt/training/run_driver.hpp"

#include "plumewise/agents/skillopt/artifact/skill_artifact.hpp"
#include "plumewise/agents/skillopt/config/skillopt_error.hpp"
#include "plumewise/agents/skillopt/config/suite_splits.hpp"
#include "plumewise/agents/skillopt/state/run_directory.hpp"
#include "plumewise/agents/skillopt/training/epochs.hpp"
#include "plumewise/core/logging/logging.hpp"
#include "plumewise/foundation/files/read_file.hpp"

namespace plumewise::agents::skillopt::training {

namespace {

namespace fs = std::filesystem;
using config::TextgradError;

constexpr std::string_view kLogTarget = "plumewise_agents::skillopt";

// Validates the config before splitting. Selection is tested before training, so a suite that
// lacks both is reported as having no selection cases.
config::SuiteSplits validated_splits(const config::RunConfig& config, std::span<const EvalCase> cases) {
    config.validate();
    config::SuiteSplits splits = config::split_cases_by_tag({cases.begin(), cases.end()});
    if (splits.selection.empty()) throw TextgradError(TextgradError::Kind::NoSelectionCases);
    if (splits.train.empty()) throw TextgradError(TextgradError::Kind::NoTrainingCases);
    return splits;
}

// Adds the warning to validated_splits. It is kept apart so that refuse_unstartable_optimizer can
// run the same checks without logging it a second time.
config::SuiteSplits checked_splits(const config::RunConfig& config, std::span<const EvalCase> cases) {
    config::SuiteSplits splits = validated_splits(config, cases);
    if (config.aggregate_group_size == 1) {
        core::logging::warn(kLogTarget,
                            "aggregate_group_size 1 would never merge the patches of a step; they are merged in pairs");
    }
    return splits;
}

// Asked before the baseline, which with real agents takes minutes: an optimizer that cannot
// start would leave the skill as it is.
void require_optimizer_start(const Trainer& trainer, const config::RunConfig& config) {
    if (const auto cause = trainer.optimizer.start_failure_of(config.optimizer_agent, config.optimizer_model)) {
        throw config::SkilloptError::optimizer_unavailable(config.optimizer_agent, *cause);
    }
}

// A fresh run's set-up: its folders, the baseline on the selection cases, the starting files and
// the first saved state.
state::RuntimeState start_training(Trainer& trainer, const config::RunConfig& config,
                                   const config::SuiteSplits& splits) {
    // The folders come before the baseline, so a run folder that cannot be written is found out
    // before agent time is spent.
    with_io_errors([&] { state::create_training_folders(trainer.run_dir, config.artifact_stem); });
    const double baseline = score_cases(trainer.artifact, trainer.runner, trainer.scorer, config, splits.selection);
    with_io_errors([&] { state::write_starting_files(trainer.run_dir, config.artifact_stem, trainer.artifact.text()); });
    // The baseline is both the best and the current score, so the first candidate has to beat the
    // untouched skill.
    state::RuntimeState state{.config = config,
                              .best_score = baseline,
                              .current_score = baseline,
                              .optimizer_strategy = trainer.prompts.strategy};
    // Saved last: from here on a resume finds a state to load, and the starting files it depends
    // on are already there.
    with_io_errors([&] { state.save(trainer.run_dir); });
    return state;
}

// The trainer's parts as a fresh run and a resume both build them, handed to `train`.
template <typename Train>
TrainingOutcome with_trainer(const config::RunConfig& config, std::string_view skill_text,
                             const std::string& skill_name, std::vector<evals::checks::CheckDefinition> checks,
                             const std::filesystem::path& run_dir, const evals::runner::EvalRunner& runner,
                             foundation::progress::RunVoice& voice, Train train) {
    // Comes first, so a run without checks is refused before the skill or the optimizer client is
    // built.
    artifact::ensure_checks_non_empty(checks.size());
    artifact::SkillArtifact skill(skill_text, skill_name, config.target_agent);
    std::error_code error;
    // The error code overload turns a failed lookup into false, and the skill then goes without
    // its other files.
    if (fs::is_directory(state::skill_files_path(run_dir), error)) skill.set_other_files(state::skill_files_path(run_dir));
    const ChecksScorer scorer(std::move(checks));
    const EvalCaseRunner case_runner(runner);
    optimizer::AgentOptimizerClient client(config.timeout_seconds);
    optimizer::OptimizerPrompts prompts = optimizer::optimizer_system_prompt();
    Trainer trainer{skill, case_runner, scorer, client, prompts, run_dir, voice};
    TrainingOutcome outcome = train(trainer);
    // Asked before none_succeeded, as a client that could not start has no success either and the
    // start failure is the more exact cause. Neither test is reached if training itself throws.
    if (client.none_started()) throw config::SkilloptError::optimizer_never_started(client.start_failure().value_or(""));
    // Every step read as "no edit" would otherwise pass for a run that found nothing to improve.
    if (client.none_succeeded()) {
        throw config::SkilloptError::optimizer_calls_failed(client.calls(), client.first_failure().value_or(""));
    }
    return outcome;
}

}  // namespace

// Lets a caller find out early that the optimizer cannot start, before it sets up a run.
void refuse_unstartable_optimizer(const config::RunConfig& config, std::span<const EvalCase> cases,
                                  std::size_t check_count) {
    // Only where the run would get as far as its optimizer check: the refusals before it keep their order.
    try {
        artifact::ensure_checks_non_empty(check_count);
        validated_splits(config, cases);
    } catch (const config::SkilloptError&) {
        // Swallowed on purpose: the run itself makes the same checks and raises this refusal in
        // its usual place. Exceptions of other types still pass through.
        return;
    } catch (const TextgradError&) {
        return;
    }
    if (const auto cause = optimizer::optimizer_start_failure(config.optimizer_agent, config.optimizer_model)) {
        throw config::SkilloptError::optimizer_unavailable(config.optimizer_agent, *cause);
    }
}

// The lambda captures by reference, which holds because with_trainer calls it before returning.
TrainingOutcome optimize_skill(const config::RunConfig& config, std::string_view skill_text,
                               const std::string& skill_name, std::span<const EvalCase> cases,
                               std::vector<evals::checks::CheckDefinition> checks, const std::filesystem::path& run_dir,
                               const evals::runner::EvalRunner& runner, foundation::progress::RunVoice& voice) {
    return with_trainer(config, skill_text, skill_name, std::move(checks), run_dir, runner, voice,
                        [&](Trainer& trainer) { return train_run(trainer, config, cases); });
}

TrainingOutcome resume_optimize_skill(const std::filesystem::path& run_dir, const std::string& skill_name,
                                      std::string_view skill_text, const config::RunConfig& config,
                                      std::span<const EvalCase> cases,
                                      std::vector<evals::checks::CheckDefinition> checks,
                                      const evals::runner::EvalRunner& runner, foundation::progress::RunVoice& voice) {
    return with_trainer(config, skill_text, skill_name, std::move(checks), run_dir, runner, voice,
                        [&](Trainer& trainer) { return resume_train_run(trainer, config, cases); });
}

// Trains from the baseline and scores the skill on the test split at the end. The best selection
// score is reported in its place when there are no test cases.
TrainingOutcome train_run(Trainer& trainer, const config::RunConfig& config, std::span<const EvalCase> cases) {
    const config::SuiteSplits splits = checked_splits(config, cases);
    require_optimizer_start(trainer, config);
    state::RuntimeState state = start_training(trainer, config, splits);
    run_epoch(trainer, splits, state, 0, 0);
    return {state::best_skill_path(trainer.run_dir, config.artifact_stem), state.best_score, state.global_step,
            evaluate_test_split(trainer, config, splits.test, state.best_score)};
}

// Continues from the saved position. The config passed in serves only to tell a fresh start from a
// resume and to run the fresh start; after the load, the saved config rules the splits, the epochs
// and the scoring.
TrainingOutcome resume_train_run(Trainer& trainer, const config::RunConfig& run_dir_config,
                                 std::span<const EvalCase> cases) {
    // A run stopped before its first state was saved starts again from its baseline; a trained one
    // that lost its state is refused by the load, which would otherwise overwrite its training.
    if (!state::has_runtime_state(trainer.run_dir) &&
        !with_io_errors([&] { return state::holds_training(trainer.run_dir, run_dir_config.artifact_stem); })) {
        return train_run(trainer, run_dir_config, cases);
    }
    state::RuntimeState state = state::RuntimeState::load(trainer.run_dir);
    const config::RunConfig& config = state.config;
    const config::SuiteSplits splits = checked_splits(config, cases);
    const std::filesystem::path best = state::best_skill_path(trainer.run_dir, config.artifact_stem);
    // The best text is taken as stored: it is what the run had accepted, markers or not.
    std::optional<std::string> text = with_io_errors([&] { return foundation::files::read_file_if_exists(best); });
    // Without a best file the artifact keeps the skill text the trainer was built with.
    if (text) trainer.artifact.set_text(std::move(*text));
    // The trainer was built with the default prompts, so the strategy the run had reached has to
    // be put back before any step.
    trainer.prompts.strategy = state.optimizer_strategy;
    // Kept so that the outcome counts only this call's steps: a run saved at 5 and finished at 12
    // reports 7.
    const std::uint32_t start_step = state.global_step;
    // A run whose epochs are all done needs no optimizer, so it skips the start check and goes on
    // to the test split.
    if (state.epoch < config.n_epochs) {
        require_optimizer_start(trainer, config);
        // The epoch and step are passed by value, so run_epoch can move the state on without
        // changing its own starting point.
        run_epoch(trainer, splits, state, state.epoch, state.step_in_epoch);
    }
    return {best, state.best_score, state.global_step - start_step,
            evaluate_test_split(trainer, config, splits.test, state.best_score)};
}

}  // namespace plumewise::agents::skillopt::training
