#include "plumewise/agents/skillopt/training/run_driver.hpp"

#include "plumewise/agents/skillopt/artifact/skill_artifact.hpp"
#include "plumewise/agents/skillopt/config/suite_splits.hpp"
#include "plumewise/agents/skillopt/state/run_directory.hpp"
#include "plumewise/agents/skillopt/training/epochs.hpp"
#include "plumewise/core/logging/logging.hpp"

namespace plumewise::agents::skillopt::training {

namespace {

using config::TextgradError;

constexpr std::string_view kLogTarget = "plumewise_agents::skillopt";

config::SuiteSplits checked_splits(const config::RunConfig& config, std::span<const EvalCase> cases) {
    config.validate();
    config::SuiteSplits splits = config::split_cases_by_tag({cases.begin(), cases.end()});
    if (splits.selection.empty()) throw TextgradError(TextgradError::Kind::NoSelectionCases);
    if (splits.train.empty()) throw TextgradError(TextgradError::Kind::NoTrainingCases);
    if (config.aggregate_group_size == 1) {
        core::logging::warn(kLogTarget,
                            "aggregate_group_size 1 would never merge the patches of a step; they are merged in pairs");
    }
    return splits;
}

}  // namespace

TrainingOutcome optimize_skill(const config::RunConfig& config, std::string_view skill_text,
                               const std::string& skill_name, std::span<const EvalCase> cases,
                               std::vector<evals::checks::CheckDefinition> checks, const std::filesystem::path& run_dir,
                               const evals::runner::EvalRunner& runner) {
    artifact::ensure_checks_non_empty(checks.size());
    artifact::SkillArtifact skill(skill_text, skill_name, config.target_agent);
    const ChecksScorer scorer(std::move(checks));
    const EvalCaseRunner case_runner(runner);
    optimizer::AgentOptimizerClient client(config.timeout_seconds);
    optimizer::OptimizerPrompts prompts = optimizer::optimizer_system_prompt();
    Trainer trainer{skill, case_runner, scorer, client, prompts, run_dir};
    return train_run(trainer, config, cases);
}

TrainingOutcome train_run(Trainer& trainer, const config::RunConfig& config, std::span<const EvalCase> cases) {
    const config::SuiteSplits splits = checked_splits(config, cases);
    with_io_errors([&] { state::create_training_folders(trainer.run_dir, config.artifact_stem); });
    const double baseline = score_cases(trainer.artifact, trainer.runner, trainer.scorer, config, splits.selection);
    with_io_errors([&] { state::write_starting_files(trainer.run_dir, config.artifact_stem, trainer.artifact.text()); });

    state::RuntimeState state{.config = config,
                              .best_score = baseline,
                              .current_score = baseline,
                              .optimizer_strategy = trainer.prompts.strategy};
    with_io_errors([&] { state.save(trainer.run_dir); });
    run_epoch(trainer, splits, state, 0, 0);
    return {state::best_skill_path(trainer.run_dir, config.artifact_stem), state.best_score, state.global_step,
            evaluate_test_split(trainer, config, splits.test, state.best_score)};
}

}  // namespace plumewise::agents::skillopt::training
