#pragma once

// What a fresh run and a resume both read, in the same order and with the same messages.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/agents/evals/checks/checks_file.hpp"
#include "plumewise/agents/skillopt/config/skillopt_error.hpp"
#include "plumewise/agents/skillopt/config/skillopt_toml.hpp"
#include "plumewise/agents/skillopt/config/suite_file.hpp"
#include "plumewise/agents/skillopt/config/textgrad_error.hpp"
#include "plumewise/agents/skillopt/runs/optimization_runs.hpp"

namespace plumewise::agents::skillopt::runs {

struct RunInputs {
    config::SkillOptToml file;
    config::LoadedSuite suite;
    std::vector<evals::checks::CheckDefinition> checks;
    std::string optimizer_agent;
    std::string skill_text;
};

/// The refusal a file that cannot be read as text becomes, given the reason.
using Refusal = std::function<config::SkilloptError(const std::string& reason)>;

/// The whole file at `path` as UTF-8 text, a failure thrown as the `refusal` of the system's text.
std::string read_text_or_refuse(const std::filesystem::path& path, const Refusal& refusal);

/// Validates `file` against `base_dir`, then reads the suite (refusing one without selection,
/// then without train cases), the checks, settles the optimizer agent (warning when it defaults)
/// and reads the skill, its failure thrown as `skill_unreadable`. Throws config::SkilloptError.
RunInputs load_run_inputs(config::SkillOptToml file, const std::filesystem::path& base_dir,
                          foundation::progress::RunVoice& voice, const Refusal& skill_unreadable);

/// Removes the temporaries that killed runs left below `folder` (a run folder, or the output
/// folder that holds run folders), saying how many went when any did.
void remove_leftover_temporaries(const std::filesystem::path& folder, foundation::progress::RunVoice& voice);

/// The closing line of a run whose best file is `best_skill`, warning first when the run
/// directory records no step.
std::string closing_line(const std::filesystem::path& run_dir, const std::filesystem::path& best_skill,
                         foundation::progress::RunVoice& voice);

/// Runs `train`, the trainer's refusals becoming config::SkilloptError Refusal
/// "OPTIMIZE_TRAINING_FAILED: <text>".
template <typename Train>
auto training_call(Train train) -> decltype(train()) {
    try {
        return train();
    } catch (const config::SkilloptError& error) {
        throw config::SkilloptError::training_failed(error.what());
    } catch (const config::TextgradError& error) {
        throw config::SkilloptError::training_failed(error.what());
    }
}

}  // namespace plumewise::agents::skillopt::runs
