/*
 * Continues an earlier optimization from the configuration kept in its run folder. Inputs are
 * loaded and checked first, then leftover temporaries are removed, then the trainer runs and its
 * outcome becomes the closing line.
 */
#include "plumewise/agents/skillopt/runs/optimization_runs.hpp"
#include "plumewise/agents/skillopt/training/run_driver.hpp"
#include "plumewise/core/toml/error.hpp"
#include "runs/run_dir_files.hpp"
#include "runs/run_inputs.hpp"

namespace plumewise::agents::skillopt::runs {

using config::SkilloptError;

namespace {

namespace fs = std::filesystem;

// The run directory's own configuration: optimize.toml, else skillopt.toml.
config::SkillOptToml run_dir_config(const fs::path& run_dir) {
    fs::path path = run_dir / "optimize.toml";
    if (!config::entry_exists(path)) path = run_dir / "skillopt.toml";
    // Tests whichever path was settled on, so this refusal means that neither file exists.
    if (!config::entry_exists(path)) {
        throw SkilloptError::run_config_missing(run_dir);
    }
    const std::string text = read_text_or_refuse(path, SkilloptError::run_config_unreadable);
    try {
        return config::parse_skillopt_toml(text);
    } catch (const core::ServiceError& error) {
        // Only a TOML reading error is reported as an invalid configuration; any other service
        // error passes on unchanged.
        if (error.kind() != core::ServiceError::Kind::TomlRead) throw;
        throw SkilloptError::run_config_invalid(error.what());
    }
}

}  // namespace

std::string resume_optimization(const fs::path& run_dir, const evals::runner::EvalRunner& runner,
                                foundation::progress::RunVoice& voice) {
    require_run_dir(run_dir);
    // The run folder is also the base directory, so relative paths in the configuration resolve
    // against it.
    RunInputs inputs = load_run_inputs(run_dir_config(run_dir), run_dir, voice, SkilloptError::recorded_skill_unreadable);
    const config::RunConfig run_config = config::build_run_config(inputs.file, inputs.optimizer_agent);
    // Comes after loading and building the configuration, so a refused resume deletes nothing.
    remove_leftover_temporaries(run_dir, voice);
    const training::TrainingOutcome outcome = training_call([&] {
        return training::resume_optimize_skill(run_dir, inputs.file.skill_name, inputs.skill_text, run_config,
                                               inputs.suite.cases, std::move(inputs.checks), runner, voice);
    });
    return closing_line(run_dir, outcome.best_skill, voice);
}

}  // namespace plumewise::agents::skillopt::runs
