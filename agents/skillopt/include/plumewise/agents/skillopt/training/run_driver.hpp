#pragma once

// The training run as a whole: set-up of a fresh run, the epochs, and the final score on the test
// cases.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "plumewise/agents/evals/checks/checks_file.hpp"
#include "plumewise/agents/evals/runner/eval_runner.hpp"
#include "plumewise/agents/skillopt/config/run_config.hpp"
#include "plumewise/agents/skillopt/training/trainer.hpp"

namespace plumewise::agents::skillopt::training {

struct TrainingOutcome {
    std::filesystem::path best_skill;
    double best_score = 0;
    /// Steps this call ran.
    std::uint32_t steps = 0;
    double test_score = 0;
};

/// A fresh run: refuses a run without checks, builds the artifact (with a protected region), the
/// scorer, the case runner over `runner` and the optimizer, then trains, the end of each step and
/// epoch said through `voice`. Throws
/// config::SkilloptError or config::TextgradError, whose text follows "OPTIMIZE_TRAINING_FAILED: ".
TrainingOutcome optimize_skill(const config::RunConfig& config, std::string_view skill_text,
                               const std::string& skill_name, std::span<const EvalCase> cases,
                               std::vector<evals::checks::CheckDefinition> checks, const std::filesystem::path& run_dir,
                               const evals::runner::EvalRunner& runner, foundation::progress::RunVoice& voice);

/// For a fresh run, before its folder is made: throws the refusal of an optimizer that cannot
/// start (config::SkilloptError optimizer_unavailable) when the run would get as far as asking,
/// that is when it has checks and its configuration and split pass; nothing otherwise.
void refuse_unstartable_optimizer(const config::RunConfig& config, std::span<const EvalCase> cases,
                                  std::size_t check_count);

/// The fresh-run driver: validation and split (no selection case, then no train case), the run's
/// folders, the baseline on the selection cases, the starting files and first state, the epochs
/// and the test score. Throws config::TextgradError.
TrainingOutcome train_run(Trainer& trainer, const config::RunConfig& config, std::span<const EvalCase> cases);

/// A resumed run: refuses a run without checks before anything else, builds the artifact, scorer,
/// case runner and optimizer as a fresh run does (from `config`, the run directory's own
/// configuration), then continues the saved training in `run_dir`. Throws like optimize_skill.
TrainingOutcome resume_optimize_skill(const std::filesystem::path& run_dir, const std::string& skill_name,
                                      std::string_view skill_text, const config::RunConfig& config,
                                      std::span<const EvalCase> cases,
                                      std::vector<evals::checks::CheckDefinition> checks,
                                      const evals::runner::EvalRunner& runner, foundation::progress::RunVoice& voice);

/// The resume driver: the saved state and its configuration, the split, the best text when the
/// run wrote one, then the remaining epochs from the saved position and the test score. Nothing
/// is written before the first step runs. A run directory without a saved state (a run stopped
/// during its baseline) is trained as a fresh run under `run_dir_config`, its own configuration,
/// when it holds no training yet (state::holds_training); with training, the missing state is
/// refused and nothing is written.
/// Throws config::TextgradError.
TrainingOutcome resume_train_run(Trainer& trainer, const config::RunConfig& run_dir_config,
                                 std::span<const EvalCase> cases);

}  // namespace plumewise::agents::skillopt::training
