#pragma once

#include <filesystem>
#include <string>

#include "plumewise/agents/skillopt/artifact/skill_artifact.hpp"
#include "plumewise/agents/skillopt/config/textgrad_error.hpp"
#include "plumewise/agents/skillopt/optimizer/optimizer_client.hpp"
#include "plumewise/agents/skillopt/optimizer/prompt_texts.hpp"
#include "plumewise/agents/skillopt/training/trial_runs.hpp"
#include "plumewise/foundation/progress/run_voice.hpp"

namespace plumewise::agents::skillopt::training {

/// What every step and epoch of one run works with.
struct Trainer {
    artifact::Artifact& artifact;
    const CaseRunner& runner;
    const CheckScorer& scorer;
    optimizer::OptimizerClient& optimizer;
    /// The strategy is replaced by each successful strategy revision.
    optimizer::OptimizerPrompts& prompts;
    std::filesystem::path run_dir;
    /// Says the end of each step and epoch.
    foundation::progress::RunVoice& voice;
};

/// "<system text>: <path>".
std::string describe_io_error(const std::filesystem::filesystem_error& error);

/// Runs `work`, a file-system failure becoming config::TextgradError Io.
template <typename Work>
auto with_io_errors(Work&& work) -> decltype(work()) {
    try {
        return work();
    } catch (const std::filesystem::filesystem_error& error) {
        throw config::TextgradError(config::TextgradError::Kind::Io, describe_io_error(error));
    }
}

}  // namespace plumewise::agents::skillopt::training
