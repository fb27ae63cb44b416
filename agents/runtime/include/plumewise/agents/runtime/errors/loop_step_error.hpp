#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace plumewise::agents::runtime::errors {

/// A step of the loop that gives no result. A tool's unusable arguments or a sub-agent workdir
/// that cannot be resolved are answered to the model as a failed call; the run's time limit
/// having passed ends the run at once, from inside a sub-agent too. `what()` is the text.
class LoopStepError : public std::runtime_error {
public:
    enum class Kind { ToolArguments, SubagentWorkdir, DeadlinePassed };

    /// "missing '<key>' parameter"
    static LoopStepError missing_parameter(std::string_view key);
    /// "E_WENDLOOP_SUBAGENT_LIMIT: cannot resolve subagent workdir '<workdir>': <error>"
    static LoopStepError unresolvable_workdir(std::string_view workdir, std::string_view error);
    /// "the run's time limit passed"
    static LoopStepError deadline_passed();

    Kind kind() const noexcept { return kind_; }

private:
    LoopStepError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind_;
};

/// The code in front of the sub-agent tool's refusals.
inline constexpr std::string_view kSubagentLimitCode = "E_WENDLOOP_SUBAGENT_LIMIT: ";

}  // namespace plumewise::agents::runtime::errors
