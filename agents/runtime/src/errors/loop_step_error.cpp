/*
 * Builds the errors a step of the agent loop can end with, each a kind paired with a finished
 * message.
 */
#include "plumewise/agents/runtime/errors/loop_step_error.hpp"

namespace plumewise::agents::runtime::errors {

namespace {

// Needed because a std::string and a string_view cannot be joined with "+" directly.
std::string str(std::string_view text) { return std::string(text); }

}  // namespace

LoopStepError LoopStepError::missing_parameter(std::string_view key) {
    return {Kind::ToolArguments, "missing '" + str(key) + "' parameter"};
}

LoopStepError LoopStepError::unresolvable_workdir(std::string_view workdir, std::string_view error) {
    // No separator is added after the code, so the constant must bring its own.
    return {Kind::SubagentWorkdir,
            str(kSubagentLimitCode) + "cannot resolve subagent workdir '" + str(workdir) + "': " + str(error)};
}

LoopStepError LoopStepError::deadline_passed() { return {Kind::DeadlinePassed, "the run's time limit passed"}; }

}  // namespace plumewise::agents::runtime::errors
