/*
 * Gathers and checks what a run needs before training, and words the messages around it. Loading
 * goes from validation through suite, checks and optimizer agent to the skill text, and the first
 * failure ends it. The cleanup and closing helpers report through the same run voice.
 */
#include "runs/run_inputs.hpp"

#include "plumewise/agents/evals/checks/load_checks.hpp"
#include "plumewise/agents/skillopt/config/input_files.hpp"
#include "plumewise/agents/skillopt/state/closing_line.hpp"
#include "plumewise/agents/skillopt/state/run_directory.hpp"

namespace plumewise::agents::skillopt::runs {

using config::SkilloptError;

namespace fs = std::filesystem;

namespace {

config::LoadedSuite checked_suite(const fs::path& path) {
    const config::LoadedSuite suite = config::load_suite_csv(path);
    if (suite.selection_count == 0) {
        throw SkilloptError::no_selection_cases();
    }
    if (suite.train_count == 0) {
        throw SkilloptError::no_train_cases();
    }
    return suite;
}

// No checks entry gives an empty list, not an error. A file that fails to load keeps only its
// detail text in the refusal.
std::vector<evals::checks::CheckDefinition> checks_of(const config::SkillOptToml& file, const fs::path& base_dir) {
    if (!file.checks) return {};
    try {
        return evals::checks::load_checks(config::resolve_against(base_dir, *file.checks));
    } catch (const evals::checks::ChecksLoadError& error) {
        throw SkilloptError::checks_unparsable(error.detail());
    }
}

}  // namespace

// The caller supplies the refusal, so one read path can give a different error for a configuration
// and for a skill.
std::string read_text_or_refuse(const fs::path& path, const Refusal& refusal) {
    try {
        return config::read_text_file(path);
    } catch (const SkilloptError& error) {
        throw refusal(error.what());
    }
}

RunInputs load_run_inputs(config::SkillOptToml file, const fs::path& base_dir, foundation::progress::RunVoice& voice,
                          const Refusal& skill_unreadable) {
    file.validate(base_dir);
    // Members initialize in the order written, so a bad suite is reported before bad checks. The
    // remaining members start empty and are filled in below.
    RunInputs inputs{.suite = checked_suite(config::resolve_against(base_dir, file.suite)),
                     .checks = checks_of(file, base_dir)};
    if (file.optimizer_agent) {
        inputs.optimizer_agent = *file.optimizer_agent;
    } else {
        voice.warning("OPTIMIZE_OPTIMIZER_DEFAULT_WARN: optimizer_agent not set, defaulting to target_agent '" +
                      file.target_agent + "'");
        inputs.optimizer_agent = file.target_agent;
    }
    inputs.skill_text = read_text_or_refuse(config::resolve_against(base_dir, file.skill), skill_unreadable);
    // Moved last, because the lines above still read paths and agent names from it.
    inputs.file = std::move(file);
    return inputs;
}

void remove_leftover_temporaries(const fs::path& folder, foundation::progress::RunVoice& voice) {
    const std::size_t removed = state::remove_orphaned_run_temporaries(folder);
    if (removed == 0) return;
    voice.notice("notice: removed " + std::to_string(removed) + " temporary file(s) left in " + folder.string() +
                 " by runs that ended without cleaning up");
}

std::string closing_line(const fs::path& run_dir, const fs::path& best_skill, foundation::progress::RunVoice& voice) {
    // The step count comes from history.json on disk, not from the trainer's outcome, so it covers
    // steps recorded before a resume as well.
    const state::ClosingLine closing = state::warn_zero_steps(state::history_step_count(run_dir), best_skill);
    if (closing.warning) voice.warning(*closing.warning);
    return closing.line;
}

}  // namespace plumewise::agents::skillopt::runs
