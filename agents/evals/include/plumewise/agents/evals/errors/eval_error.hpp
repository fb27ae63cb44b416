#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace plumewise::agents::evals::errors {

/// The evaluation engine's failures that have no error of their own; `what()` is the display
/// text. Suite runs and scorecards end the command with it; trace, template and view failures
/// are met inside the engine, where a line is passed over or a judgment records the text.
class EvalError : public std::runtime_error {
public:
    enum class Kind {
        TraceDecode,      ///< a trace line that is not a record: what was wrong
        TraceEncode,      ///< a record JSON cannot hold (text that is not UTF-8)
        Template,         ///< a judge template that does not parse, or a variable it cannot render
        ViewValue,        ///< a value of a trial's view that cannot be computed: the reason
        SuiteRun,         ///< the end of an eval run or a re-scoring: the command's message
        Scorecard,        ///< the end of the scorecard command: its message, beginning with its code
        ScorecardConfig,  ///< "EVAL_SCORECARD_CONFIG: <detail>", the scorecard's configuration refused
    };

    static EvalError trace_decode(const std::string& reason);
    static EvalError trace_encode(const std::string& reason);
    static EvalError template_problem(const std::string& problem);
    static EvalError view_value(const std::string& reason);
    /// "Failed to create output directory '<path>': <error>"
    static EvalError output_dir_unmade(const std::filesystem::path& path, const std::string& error);
    /// "Failed to create run directory '<path>': <error>"
    static EvalError run_dir_unmade(const std::filesystem::path& path, const std::string& error);
    /// "EVAL_AGENT_UNAVAILABLE: Agent '<runtime>' is not available. Install it first."
    static EvalError agent_unavailable(std::string_view runtime);
    /// "EVAL_ARTIFACTS_CORRUPT: failed to re-read summary.json after judging: <reason>"
    static EvalError judged_summary_unreadable(const std::string& reason);
    /// "EVAL_ARTIFACTS_CORRUPT: Run directory does not exist: <path>"
    static EvalError finished_run_missing(const std::filesystem::path& path);
    /// "EVAL_ARTIFACTS_CORRUPT: Failed to read summary.json: <reason>"
    static EvalError finished_summary_unreadable(const std::string& reason);
    /// "EVAL_EMPTY_SUITE: summary.json in '<path>' contains zero cases — nothing to <purpose>"
    static EvalError finished_run_empty(const std::filesystem::path& path, std::string_view purpose);
    /// "EVAL_ARTIFACTS_CORRUPT: summary.json lacks checks_path - cannot re-score"
    static EvalError no_recorded_checks();
    /// "EVAL_ARTIFACTS_CORRUPT: checks_path '<path>' does not exist"
    static EvalError recorded_checks_missing(const std::filesystem::path& path);
    static EvalError scorecard(const std::string& message);
    static EvalError scorecard_config(const std::string& detail);

    Kind kind() const noexcept { return kind_; }

private:
    EvalError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind_;
};

}  // namespace plumewise::agents::evals::errors
