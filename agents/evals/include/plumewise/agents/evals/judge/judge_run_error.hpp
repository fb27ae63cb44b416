#pragma once

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/agents/evals/errors/eval_failure.hpp"
#include "plumewise/agents/evals/judge/judge_finding.hpp"

namespace plumewise::agents::evals::judge {

/// `what()` is the message the commands fail with; each kind carries its code.
class JudgeRunError : public errors::EvalFailure {
public:
    enum class Kind { RunDir, Invalid, Preflight, Trial, Io, Task };
    Kind kind() const noexcept { return kind_; }

    /// "EVAL_JUDGE_RUN_DIR: summary.json records no checks_path; pass --checks <file>"
    static JudgeRunError no_checks_path();
    /// "EVAL_JUDGE_RUN_DIR: case '<id>' is in summary.json but not in prompts.csv; ..."
    static JudgeRunError case_not_in_suite(std::string_view case_id);
    /// "EVAL_JUDGE_RUN_DIR: <path>: <detail>", a run file that is not what it should be
    static JudgeRunError run_file_invalid(const std::filesystem::path& path, const std::string& detail);
    /// "EVAL_JUDGE_INVALID:" and each finding on a line of its own
    static JudgeRunError invalid(const std::vector<JudgeFinding>& findings);
    /// "EVAL_JUDGE_PREFLIGHT: judge '<name>' has no endpoint: ..."
    static JudgeRunError no_endpoint(std::string_view judge);
    /// "EVAL_JUDGE_PREFLIGHT: judge '<name>': <reason>"
    static JudgeRunError preflight(std::string_view judge, const std::string& reason);
    /// "EVAL_JUDGE_TRIAL: <path>: <detail>"
    static JudgeRunError trial(const std::filesystem::path& path, const std::string& detail);
    /// "EVAL_JUDGE_TRIAL: <path> line <n>: <detail>"
    static JudgeRunError trace_line(const std::filesystem::path& path, std::size_t line, const std::string& detail);
    /// "EVAL_JUDGE_IO: <path>: <reason>"
    static JudgeRunError io(const std::filesystem::path& path, const std::string& reason);
    /// "EVAL_JUDGE_TASK: <reason>": a judging task that failed without a judgment written.
    static JudgeRunError task(std::string_view reason);

private:
    JudgeRunError(Kind kind, const std::string& message) : errors::EvalFailure(message), kind_(kind) {}

    Kind kind_;
};

}  // namespace plumewise::agents::evals::judge
