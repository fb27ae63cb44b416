#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace plumewise::agents::evals::judge {

/// `what()` is the message the commands fail with; each kind carries its code.
class JudgeRunError : public std::runtime_error {
public:
    enum class Kind { Checks, RunDir, Artifacts, Invalid, Preflight, Trial, Judgments, Io, Task };
    JudgeRunError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind() const noexcept { return kind_; }

    /// "EVAL_JUDGE_TASK: <reason>": a judging task that failed without a judgment written.
    static JudgeRunError task(std::string_view reason) {
        return {Kind::Task, "EVAL_JUDGE_TASK: " + std::string(reason)};
    }

private:
    Kind kind_;
};

}  // namespace plumewise::agents::evals::judge
